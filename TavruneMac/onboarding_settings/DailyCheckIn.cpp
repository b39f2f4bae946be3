/*
 * Turns a profile into a repeating notification request and schedules or removes it under one
 * fixed identifier. Scheduling is a chain of callbacks: permission first, then the add, with one
 * notice reported from whichever step ends it. The removals use the same identifier, so they need
 * no profile.
 */
#include "onboarding_settings/DailyCheckIn.h"
#include "platform/TimeZones.h"

#include <QTimeZone>

Notifications::Request DailyCheckIn::request(const OnboardingProfile &profile)
{
    Notifications::Request request;
    request.identifier = identifier;
    request.title = title;
    request.body = body;
    request.defaultSound = true;
    request.trigger.hour = profile.reminderHour;
    request.trigger.minute = profile.reminderMinute;
    // With an empty or unknown zone the trigger's timeZone keeps its default, while the hour and
    // minute still apply.
    if (!profile.timeZone.isEmpty() && TimeZones::isKnown(profile.timeZone.toUtf8()))
        request.trigger.timeZone = profile.timeZone;
    request.trigger.repeats = true;
    return request;
}

void DailyCheckIn::schedule(Notifications &notifications, const OnboardingProfile &profile,
                            std::function<void(const QString &notice)> done)
{
    // The request is read now: later edits of the profile do not move this scheduling.
    const Notifications::Request built = request(profile);
    // The callback holds this pointer, so the notification service must outlive the permission
    // answer.
    Notifications *center = &notifications;
    center->requestAuthorization(Notifications::Alert | Notifications::Sound,
                                 [center, built, done](const Notifications::AuthorizationAnswer &answer) {
        using Kind = Notifications::AuthorizationAnswer::Kind;
        if (answer.kind == Kind::Failed) {
            done(failedNotice);
            return;
        }
        if (answer.kind == Kind::Refused) {
            done(notificationsOffNotice);
            return;
        }
        // Only an answer that is neither Failed nor Refused gets here; an error from the add gives
        // the same notice as a failed permission request.
        center->add(built, [done](const std::optional<QString> &error) {
            done(error ? failedNotice : scheduledNotice);
        });
    });
}

void DailyCheckIn::cancelPending(Notifications &notifications)
{
    notifications.removePending({identifier});
}

void DailyCheckIn::cancelPendingAndDelivered(Notifications &notifications)
{
    notifications.removePending({identifier});
    notifications.removeDelivered({identifier});
}
