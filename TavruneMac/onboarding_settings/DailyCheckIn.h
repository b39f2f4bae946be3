#pragma once

#include "account/OnboardingProfile.h"
#include "platform/Notifications.h"

#include <QString>
#include <functional>

// The daily check-in: one local notification, repeating every day at the profile's
// reminder time in the profile's time zone. The notification service holds the only
// record of it, so cancelling never asks whether it exists.
class DailyCheckIn {
public:
    static inline const QString identifier = QStringLiteral("tavrune.daily-checkin");
    static inline const QString title = QStringLiteral("A moment for a good reply");
    static inline const QString body = QStringLiteral("Open Tavrune to reconnect and check your conversations.");

    static inline const QString scheduledNotice =
        QStringLiteral("Your daily check-in is scheduled. You can turn it off in Settings.");
    static inline const QString notificationsOffNotice =
        QStringLiteral("Notifications are off. You can turn them on in your desktop\u2019s notification settings.");
    static inline const QString failedNotice = QStringLiteral("The reminder could not be scheduled. Please try again.");

    // Built afresh for each scheduling; a zone the database does not know is left out.
    static Notifications::Request request(const OnboardingProfile &profile);

    // Asks for permission (alert and sound), then adds the request, replacing a pending
    // one. `done` gets the outcome sentence exactly once; the error's own text is never shown.
    static void schedule(Notifications &notifications, const OnboardingProfile &profile,
                         std::function<void(const QString &notice)> done);

    // Removes the pending request.
    static void cancelPending(Notifications &notifications);
    // Removes the pending request and the reminders already shown.
    static void cancelPendingAndDelivered(Notifications &notifications);
};
