/*
 * Drives the first-run setup from one edited copy of the profile, which also holds the current
 * step. User input changes that copy and emits changed(), after which the screen reads the state
 * again. Moving between steps stores the copy through the model, and Continue on the last step
 * stores a finished copy, in the cloud first when one is configured and then on the device. Longer
 * work raises m_busy before it starts, and its callback lowers the flag. Those callbacks hold
 * QPointers, because the flow may be destroyed while an answer is pending.
 */
#include "onboarding_settings/OnboardingFlow.h"
#include "platform/TimeZones.h"

#include "core/AppModel.h"
#include "core/ContactsService.h"
#include "onboarding_settings/AppHaptics.h"
#include "onboarding_settings/DailyCheckIn.h"
#include "replying/CalendarService.h"

#include <QTimeZone>
#include <algorithm>
#include <memory>

namespace {
// Runs `then` once `idle` holds: at once, or at the first emission of `signal` after
// which it holds. The sender is the context, so the rest runs even if the screen is gone.
template<typename Sender, typename Signal>
void whenIdle(Sender *sender, Signal signal, std::function<bool()> idle, std::function<void()> then)
{
    // The check comes first because the work may already have ended inside the call that started
    // it, and no further signal would then arrive.
    if (idle()) {
        then();
        return;
    }
    // The lambda has to disconnect itself, but connect() returns the handle only after taking the
    // lambda, so a shared pointer carries the handle into it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(sender, signal, sender, [connection, idle, then] {
        // An emission that leaves the condition false is passed over, and the connection stays for
        // the next one.
        if (!idle())
            return;
        // Disconnecting before then() keeps the rest to a single run, even if it makes the sender
        // emit again.
        QObject::disconnect(*connection);
        then();
    });
}

QString trimmedLower(const QString &text)
{
    return text.trimmed().toLower();
}
}

const QStringList &OnboardingFlow::titles()
{
    // The index is the step number, so the list needs stepCount entries in step order.
    static const QStringList list = {
        QStringLiteral("A good word.\nAt the right time."),
        QStringLiteral("What feels hardest?"),
        QStringLiteral("Let’s make that easier."),
        QStringLiteral("When do you catch up?"),
        QStringLiteral("Let’s make this yours."),
        QStringLiteral("Where are you based?"),
        QStringLiteral("Connect your computer."),
        QStringLiteral("Make it familiar."),
        QStringLiteral("Your starting point."),
        QStringLiteral("More room for a good reply."),
    };
    return list;
}

const QStringList &OnboardingFlow::startingViewLabels()
{
    // isStartingView compares these words with OnboardingProfile::defaultTab, so the spelling has
    // to agree with it.
    static const QStringList list = {QStringLiteral("Replies"), QStringLiteral("Plans"), QStringLiteral("Waiting")};
    return list;
}

const QStringList &OnboardingFlow::rhythmOptions()
{
    // These labels are also the stored values: the chosen one goes into profile.rhythm and is
    // compared as text later. Rewording an entry would leave a profile saved with the old text
    // without a selected card.
    static const QStringList list = {QStringLiteral("Morning"), throughoutTheDay, QStringLiteral("Evening"),
                                     QStringLiteral("Choose a time")};
    return list;
}

QString OnboardingFlow::focusMessage(OnboardingProfile::Focus focus)
{
    // Timely shares the return after the switch, which also serves a value outside the
    // enumerators. Without a default label the compiler can point out a focus added later.
    switch (focus) {
    case OnboardingProfile::Focus::Plans:
        return QStringLiteral("We’ll start with invitations and finding a time.");
    case OnboardingProfile::Focus::Forgotten:
        return QStringLiteral("We’ll start with older conversations that still need your reply.");
    case OnboardingProfile::Focus::Timely:
        break;
    }
    return QStringLiteral("We’ll start with recent conversations that need your reply.");
}

QStringList OnboardingFlow::timeZoneIdentifiers()
{
    return TimeZones::identifiers();
}

QString OnboardingFlow::timeZoneLabel(const QString &identifier)
{
    // replace() works in place, hence the copy: "America/New_York" becomes "America/New York". The
    // picker keeps the unchanged identifier as its item data.
    return QString(identifier).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// m_seenCapturedAt starts at the model's present snapshot, so an inbox read before the flow
// existed does not count as a new arrival in snapshotChanged.
OnboardingFlow::OnboardingFlow(AppModel &model, OnboardingCloud &cloud, Notifications &notifications, QObject *parent)
    : QObject(parent), m_model(model), m_cloud(cloud), m_notifications(notifications),
      m_seenCapturedAt(model.snapshot().capturedAt)
{
    connect(&m_model, &AppModel::snapshotChanged, this, &OnboardingFlow::snapshotChanged);
    for (auto signal : {&AppModel::assessmentsChanged, &AppModel::errorChanged})
        connect(&m_model, signal, this, &OnboardingFlow::changed);
    connect(&m_cloud, &OnboardingCloud::changed, this, &OnboardingFlow::changed);
}

void OnboardingFlow::edit(const std::function<void(OnboardingProfile &)> &change)
{
    // The change runs before this call returns, so callers may capture locals by reference.
    change(m_profile);
    emit changed();
}

void OnboardingFlow::setEmailCode(const QString &code)
{
    m_emailCode = code;
    emit changed();
}

void OnboardingFlow::setReminderTime(const QTime &time)
{
    m_reminderTime = time;
    emit changed();
}

void OnboardingFlow::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    emit changed();
}

void OnboardingFlow::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

QString OnboardingFlow::title() const
{
    // Clamping keeps an out-of-range step from giving an empty title: step 12 reads entry 9 and
    // step -1 reads entry 0.
    return titles().value(int(std::clamp<qint64>(step(), 0, lastStep)));
}

QString OnboardingFlow::counterText() const
{
    return QStringLiteral("%1/10").arg(progressValue());
}

QString OnboardingFlow::progressLabel() const
{
    return QStringLiteral("Setup step %1 of 10").arg(progressValue());
}

bool OnboardingFlow::emailMatchesAccount() const
{
    // Case is ignored on both sides, while outer spaces are trimmed only from the typed address.
    // Without an account address the answer is false.
    const auto accountEmail = m_cloud.email();
    return accountEmail && accountEmail->toLower() == trimmedLower(m_profile.email);
}

bool OnboardingFlow::canContinue() const
{
    switch (step()) {
    case 4:
        return m_profile.hasValidIdentity() && (!m_cloud.isConfigured() || emailMatchesAccount());
    case 5:
        return m_profile.hasValidLocation();
    case 6:
        // The snapshot must be younger than 120 seconds and the model without an error. One taken
        // 119 seconds ago passes, one taken exactly 120 seconds ago does not, so the answer can
        // change with time alone.
        return m_model.snapshot().capturedAt > m_model.clock().now() - freshInboxSeconds && !m_model.error();
    default:
        return true;
    }
}

QTime OnboardingFlow::timeFrom(qint64 hour, qint64 minute) const
{
    if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60)
        return QTime(int(hour), int(minute));
    // No time of day can be formed: the present moment stands in.
    return ReferenceTime::toDateTime(m_model.clock().now()).toLocalTime().time();
}

void OnboardingFlow::resume()
{
    AppHaptics::selection();
    // Edits made since the last save are dropped here, because the model's copy replaces
    // m_profile. The clamp has to follow: a stored step of 14 then opens as step 9.
    replaceProfile(m_model.profile());
    m_profile.step = std::clamp<qint64>(m_profile.step, 0, lastStep);
    emit changed();
}

void OnboardingFlow::move(int delta)
{
    const qint64 oldStep = m_profile.step;
    // The new step goes in before saving because the stored copy must name the step to resume at.
    // saveProfile returns a value on failure, and the old step then comes back. At step 0 a delta
    // of -1 clamps to 0 and still saves.
    m_profile.step = std::clamp<qint64>(m_profile.step + delta, 0, lastStep);
    if (m_model.saveProfile(m_profile)) {
        m_profile.step = oldStep;
        setNotice(saveFailedNotice);
        return;
    }
    m_notice.reset();
    if (m_profile.haptics)
        AppHaptics::success();
    emit changed();
}

void OnboardingFlow::continueSetup()
{
    // The picker's time is copied over before move or finish stores the profile. An invalid time
    // is stored as 9:00.
    m_profile.reminderHour = m_reminderTime.isValid() ? m_reminderTime.hour() : 9;
    m_profile.reminderMinute = m_reminderTime.isValid() ? m_reminderTime.minute() : 0;
    // The user may have scheduled a check-in on step 8 and then gone back to this choice, so
    // choosing no fixed time cancels it.
    if (m_profile.step == 3 && m_profile.rhythm == throughoutTheDay)
        DailyCheckIn::cancelPending(m_notifications);
    if (m_profile.step > 8) {
        // Only the copy being stored is marked finished: after a failed cloud save, going
        // back a step must not store a completed setup.
        OnboardingProfile finished = m_profile;
        finished.completed = true;
        // Busy has to rise before finish(), since the answer may arrive inside that call and lower
        // it again.
        setBusy(true);
        finish(finished);
        return;
    }
    move(+1);
}

void OnboardingFlow::finish(const OnboardingProfile &profile)
{
    // The saving runs to its end even when the screen goes away meanwhile; only the
    // notice and busy belong to the screen.
    QPointer<AppModel> model(&m_model);
    QPointer<OnboardingCloud> cloud(&m_cloud);
    perform([profile, model, cloud](OnboardingCloud::Done done) {
        // Both routes end here. With a cloud configured it runs only after the cloud has accepted
        // the profile, so a cloud failure leaves the device copy unfinished and the setup open.
        auto onDevice = [profile, model, done] {
            // done() still runs without a model, so that busy ends.
            if (!model)
                return done(std::nullopt);
            if (auto failure = model->saveProfile(profile))
                return done(failure);
            model->applyFocusDefaults();
            model->setShowOnboarding(false);
            done(std::nullopt);
        };
        if (cloud && cloud->isConfigured()) {
            cloud->saveProfile(profile, [onDevice, done](const std::optional<QString> &error) {
                if (error)
                    return done(error);
                onDevice();
            });
            return;
        }
        onDevice();
    });
}

void OnboardingFlow::perform(const Action &action)
{
    QPointer<OnboardingFlow> self(this);
    action([self](const std::optional<QString> &error) {
        if (!self)
            return;
        // The notice is assigned directly because setBusy(false) emits changed() right after,
        // giving the screen both in one update. Without an error, a notice the action set itself
        // stays.
        if (error)
            self->m_notice = error;
        self->setBusy(false);
    });
}

void OnboardingFlow::startTask(const std::function<void()> &action)
{
    setBusy(true);
    action();
}

void OnboardingFlow::replaceProfile(const OnboardingProfile &profile)
{
    // The picker follows the profile it now edits; Continue copies it back on every step.
    m_profile = profile;
    m_reminderTime = timeFrom(m_profile.reminderHour, m_profile.reminderMinute);
}

void OnboardingFlow::applySignedInProfile(const OnboardingProfile &profile)
{
    replaceProfile(profile);
    // The account's profile may carry another step or a finished flag, so both are overwritten and
    // the setup goes on from the identity step.
    m_profile.step = 4;
    m_profile.completed = false;
    m_model.saveProfile(m_profile);   // a failure still leaves the edited profile on step 4
    emit changed();
}

void OnboardingFlow::exploreSampleInbox()
{
    m_model.enterDemo();
}

void OnboardingFlow::chooseFocus(OnboardingProfile::Focus focus)
{
    m_profile.focus = focus;
    if (m_profile.haptics)
        AppHaptics::selection();
    emit changed();
}

void OnboardingFlow::chooseRhythm(const QString &rhythm)
{
    m_profile.rhythm = rhythm;
    // The two presets are 9:00 and 18:00; the other choices leave the picked time as it was.
    if (rhythm == QLatin1String("Morning"))
        m_reminderTime = timeFrom(9, 0);
    else if (rhythm == QLatin1String("Evening"))
        m_reminderTime = timeFrom(18, 0);
    if (m_profile.haptics)
        AppHaptics::selection();
    emit changed();
}

void OnboardingFlow::setHaptics(bool on)
{
    m_profile.haptics = on;
    emit changed();
}

bool OnboardingFlow::isStartingView(const QString &label) const
{
    return label == OnboardingProfile::defaultTab(m_profile.focus);
}

OnboardingFlow::Account OnboardingFlow::account() const
{
    if (!m_cloud.isConfigured())
        return Account::NotConfigured;
    // A signed-in account is not enough: once the typed address differs from the account's, the
    // state is Unverified.
    return m_cloud.isSignedIn() && emailMatchesAccount() ? Account::Verified : Account::Unverified;
}

QString OnboardingFlow::signedInLabel() const
{
    return QStringLiteral("Signed in as ") + m_cloud.email().value_or(m_profile.email);
}

bool OnboardingFlow::canSendCode() const
{
    return m_profile.hasValidIdentity() && !m_busy;
}

void OnboardingFlow::sendEmailCode()
{
    setBusy(true);
    const QString email = m_profile.email;
    QPointer<OnboardingCloud> cloud(&m_cloud);
    QPointer<OnboardingFlow> self(this);
    perform([email, cloud, self](OnboardingCloud::Done done) {
        if (!cloud)
            return done(std::nullopt);
        cloud->sendEmailCode(email, [self, done](const std::optional<QString> &error) {
            if (!error && self)
                self->m_notice = codeSentNotice;
            done(error);
        });
    });
}

void OnboardingFlow::verifyEmail()
{
    setBusy(true);
    const QString email = m_profile.email;
    const QString code = m_emailCode;
    QPointer<OnboardingCloud> cloud(&m_cloud);
    QPointer<OnboardingFlow> self(this);
    perform([email, code, cloud, self](OnboardingCloud::Done done) {
        if (!cloud)
            return done(std::nullopt);
        cloud->verifyEmailCode(email, code, [cloud, self, done](const std::optional<QString> &error) {
            if (error || !cloud)
                return done(error);
            // The account's stored profile is fetched while busy is still set. An account without
            // one keeps the profile typed here, and the e-mail still counts as verified.
            cloud->fetchProfile([self, done](const std::optional<OnboardingProfile> &stored,
                                             const std::optional<QString> &fetchError) {
                if (fetchError)
                    return done(fetchError);
                if (self) {
                    if (stored)
                        self->replaceProfile(*stored);
                    self->m_notice = verifiedNotice;
                }
                done(std::nullopt);
            });
        });
    });
}

QString OnboardingFlow::inboxStatus() const
{
    return m_model.snapshot().capturedAt == ReferenceTime::distantPast ? waitingForInbox : inboxAvailable;
}

const std::optional<QString> &OnboardingFlow::inboxProblem() const { return m_model.error(); }

void OnboardingFlow::checkForFreshMessages()
{
    QPointer<OnboardingFlow> self(this);
    startTask([this, self] {
        m_model.refresh([self] {
            if (self)
                self->setBusy(false);
        });
    });
}

void OnboardingFlow::connectContacts()
{
    QPointer<OnboardingFlow> self(this);
    QPointer<AppModel> model(&m_model);
    startTask([self, model] {
        ContactsService *contacts = model->contacts();
        // This is read before connect(), because afterwards a request started here could not be
        // told from one already running.
        const bool alreadyRunning = contacts->connecting();
        contacts->connect();
        // A request already running makes connect() return at once; so does this wait.
        whenIdle(contacts, &ContactsService::connectingChanged,
                 [contacts, alreadyRunning] { return alreadyRunning || !contacts->connecting(); },
                 [self, model, contacts] {
            if (!model)
                return;
            QPointer<ContactsService> service(contacts);
            model->refresh([self, service] {
                if (!self)
                    return;
                // Busy drops without a signal of its own, and setNotice then announces both
                // changes at once.
                self->m_busy = false;
                self->setNotice(service ? service->status() : QString());
            });
        });
    });
}

void OnboardingFlow::connectCalendar()
{
    QPointer<OnboardingFlow> self(this);
    QPointer<AppModel> model(&m_model);
    startTask([self, model] {
        CalendarService *calendar = model->calendar();
        const bool alreadyRunning = calendar->connecting();
        calendar->connect();
        whenIdle(calendar, &CalendarService::connectingChanged,
                 [calendar, alreadyRunning] { return alreadyRunning || !calendar->connecting(); },
                 [self, calendar] {
            if (!self)
                return;
            self->m_busy = false;
            // Access is asked first, so it wins over an error. With neither, the calendar counts
            // as off.
            if (calendar->authorized())
                self->setNotice(calendarConnectedNotice);
            else if (calendar->error())
                self->setNotice(*calendar->error());
            else
                self->setNotice(calendarOffNotice);
        });
    });
}

QString OnboardingFlow::startingHeadline() const
{
    // With a count of 3 and the tab Plans this reads "3 conversations may need you. We’ll open
    // plans first."
    return QString::number(m_model.attentionCount()) + QStringLiteral(" conversations may need you. We’ll open ")
           + OnboardingProfile::defaultTab(m_profile.focus).toLower() + QStringLiteral(" first.");
}

std::optional<Conversation> OnboardingFlow::attentionPreview() const
{
    for (const Conversation &conversation : m_model.snapshot().conversations) {
        if (m_model.assessment(conversation).needsAttention())
            return conversation;
    }
    return std::nullopt;
}

QString OnboardingFlow::previewReason(const Conversation &conversation) const
{
    return m_model.assessment(conversation).reason;
}

void OnboardingFlow::scheduleDailyCheckIn()
{
    QPointer<OnboardingFlow> self(this);
    startTask([this, self] {
        DailyCheckIn::schedule(m_notifications, m_profile, [self](const QString &notice) {
            if (!self)
                return;
            self->m_busy = false;
            self->setNotice(notice);
        });
    });
}

void OnboardingFlow::snapshotChanged()
{
    const double capturedAt = m_model.snapshot().capturedAt;
    if (capturedAt != m_seenCapturedAt) {
        m_seenCapturedAt = capturedAt;
        // The success feedback plays once in the life of a flow, when a new fresh snapshot arrives
        // while step 6 is open. A stale snapshot leaves the flag unset, so a later one can still
        // trigger it.
        if (step() == 6 && canContinue() && m_profile.haptics && !m_connectedFeedback) {
            m_connectedFeedback = true;
            AppHaptics::success();
        }
    }
    emit changed();
}
