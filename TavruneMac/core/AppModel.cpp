/*
 * Keeps the inbox state shown to the user and moves it between the sealed files, the messages
 * database, a paired device and the draft writer. Construction asks for the storage key, creates
 * the services, loads the cached files and installs the handlers; start() then begins syncing and
 * periodic checks. Slow work runs on pool threads and returns through future watchers, where a
 * generation number or cancel flag drops results that no longer apply. A snapshot change queues an
 * assessment pass, which feeds the lists and starts draft preparation. Failed or held writes stay
 * owed and are retried from current state.
 */
#include "core/AppModel.h"

#include "core/ContactsService.h"
#include "core/DemoData.h"
#include "core/InboxEngine.h"
#include "core/TextOrder.h"
#include "deletion/DeletionController.h"
#include "replying/CalendarService.h"
#include "replying/BatchReplyDraft.h"
#include "replying/Drafts.h"
#include "replying/ReplyContext.h"
#include "replying/Scheduler.h"
#include "platform/SmsUrlMessageComposer.h"
#include "sync/PeerSync.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QSemaphore>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

const QString newestFirstKey = QStringLiteral("inboxNewestFirst");
// These names also serve as entries in the sets of waiting and owed files, and currentContent()
// chooses what to write by them. The profile never enters the owed sets, because saveProfile()
// reports its failure straight to the caller.
const QString inboxFile = QStringLiteral("inbox.enc");
const QString draftsFile = QStringLiteral("drafts.enc");
const QString profileFile = QStringLiteral("profile.enc");

// Assesses a copy of the snapshot: the later disposition of a conversation wins (on
// equal times the one further down the list), and the first of two equal ids stays.
QHash<QString, Assessment> assessAll(const InboxSnapshot &snapshot, Clock *clock)
{
    // For states of one conversation timed 10, 30 and 30, the first is inserted, the second
    // replaces it and the third replaces the second, since >= lets an equal time win.
    QHash<QString, Disposition> byConversation;
    for (const Disposition &d : snapshot.dispositions) {
        auto it = byConversation.find(d.conversationID);
        if (it == byConversation.end())
            byConversation.insert(d.conversationID, d);
        else if (d.updatedAt >= it->updatedAt)
            *it = d;
    }
    QHash<QString, Assessment> result;
    for (const Conversation &c : snapshot.conversations) {
        if (result.contains(c.id))
            continue;
        const auto it = byConversation.constFind(c.id);
        const std::optional<Disposition> disposition =
            it == byConversation.constEnd() ? std::nullopt : std::optional<Disposition>(*it);
        // This runs on a pool thread, so the clock's now() must tolerate being called there while
        // the model uses the same clock on its own thread.
        result.insert(c.id, InboxEngine::assess(c, disposition, clock->now()));
    }
    return result;
}

// An existing file gives its modification time in milliseconds and its size, such as
// "1700000000000-4096"; a missing one gives "-". Creating, removing, resizing or touching the file
// therefore alters the text. Without a valid time the result is "-4096", which still differs from
// a missing file.
QString signaturePart(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("-");
    const QDateTime modified = info.lastModified();
    const QString date = modified.isValid() ? QString::number(modified.toMSecsSinceEpoch()) : QString();
    return date + QLatin1Char('-') + QString::number(info.size());
}

}   // namespace

// The order of the steps matters. A late answer from the keyring arrives through the event loop,
// after this constructor has returned, so storeKeyAnswered() finds m_deletion and m_sync already
// created. The assessment passes queued while loading wait for the event loop in the same way.
AppModel::AppModel(AppModelEnvironment environment, QObject *parent) : QObject(parent), m_env(std::move(environment))
{
    // 1. Initial values; none of these writes has a side effect.
    m_newestFirst = QSettings().value(newestFirstKey, false).toBool();
    // The key of the sealed files comes first: the services below may open theirs.
    requestStoreKey();

    // 2. The services, in their order.
    m_calendar = new CalendarService(*m_env.eventStore, *m_env.clock, this);
    m_contacts = new ContactsService(*m_env.contactStore, this);
    // The contacts are read in the background and may come after the inbox.
    connect(m_contacts, &ContactsService::photosChanged, this, &AppModel::nameFromContacts);
    m_deletion =
        new DeletionController(m_env.makeDeletionEngine ? m_env.makeDeletionEngine() : nullptr, m_env.clock, this);
    m_sync = new PeerSync(true, m_env.keychain, this, m_env.makeNearbyLink, *m_env.clock);
    m_writer = std::make_unique<LocalWriter>(*m_env.languageModel, *m_env.clock);
    QObject::connect(m_env.languageModel.get(), &LanguageModel::availabilityChanged, this,
                     &AppModel::writerAvailabilityChanged);
    if (!m_env.messageComposer)
        m_env.messageComposer = std::make_shared<SmsUrlMessageComposer>();

    loadInitialState();
    installHandlers();

    // 7. The sample inbox on request.
    if (m_env.arguments.contains(QStringLiteral("--demo")))
        enterDemo();

    // 8. A pass over the final snapshot, superseding any started above.
    scheduleAssessments();
}

AppModel::~AppModel()
{
    // Before the environment goes: a contacts read in progress still uses its store.
    delete m_contacts;
    m_contacts = nullptr;
    stopTimer();
    if (m_storeCheck)
        m_env.clock->cancel(*m_storeCheck);
    if (m_saveRetry)
        m_env.clock->cancel(*m_saveRetry);
    // A queued pass shares ownership of this flag, so it can still be read when the model itself
    // is gone.
    if (m_assessmentCancelled)
        *m_assessmentCancelled = true;
}

// Each file is either loaded, listed in m_awaitingKey because its key is not there yet, or left at
// the initial value. Listed files are read later by loadFilesAwaitingKey(), and until then
// holdWrite() keeps them from being overwritten.
void AppModel::loadInitialState()
{
    // 3. The cached inbox.
    QString inboxError;
    bool inboxAwaits = false;
    if (auto saved = loadSavedInbox(&inboxError, &inboxAwaits))
        setSnapshot(saved->validated());
    else if (inboxAwaits)
        m_awaitingKey.insert(inboxFile);
    else if (!inboxError.isEmpty())
        setError(savedInboxError);

    // 4. Prepared drafts: any other failure leaves the map empty.
    if (!loadDrafts())
        m_awaitingKey.insert(draftsFile);

    // 5. The profile decides onboarding and the starting tab and order. One that is there
    // but still locked belongs to a user who has been through onboarding.
    if (!loadProfile()) {
        m_awaitingKey.insert(profileFile);
        setShowOnboarding(false);
    }
    // While the answer is pending, the keyring may be slow rather than locked, so no message is
    // shown yet. storeKeyAnswered() sets it if the answer turns out to be no.
    if (!m_awaitingKey.isEmpty() && !m_keyPending)
        setError(keyringLockedError);
}

// False means one thing only: the key is missing, and the caller has to list the file in
// m_awaitingKey. Drafts loaded, none stored, unreadable bytes and no storage at all count as true.
// Bytes that do not parse are marked damaged and leave the drafts in memory as they were.
bool AppModel::loadDrafts()
{
    if (!m_env.loadSealed)
        return true;
    const auto drafts = m_env.loadSealed(draftsFile);
    if (drafts.awaitingKey)
        return false;
    if (drafts.bytes) {
        if (auto map = PreparedDraft::mapFromJsonBytes(*drafts.bytes))
            adoptLoadedDrafts(std::move(*map));
        else if (m_env.markDamaged)
            m_env.markDamaged(draftsFile);
    }
    return true;
}

// Follows the return rule of loadDrafts(). A profile that loads also decides onboarding, the tab
// and the order, so one that arrives late replaces a tab the user had meanwhile selected.
bool AppModel::loadProfile()
{
    if (!m_env.loadSealed)
        return true;
    const auto stored = m_env.loadSealed(profileFile);
    if (stored.awaitingKey)
        return false;
    if (stored.bytes) {
        if (auto profile = OnboardingProfile::fromJsonBytes(*stored.bytes)) {
            setProfile(std::move(*profile));
            setShowOnboarding(!m_profile.completed);
            applyFocusDefaults();
            return true;
        }
        if (m_env.markDamaged)
            m_env.markDamaged(profileFile);
    }
    return true;
}

// An empty return has three meanings that callers tell apart through the two arguments:
// awaitingKey is true when the key is missing, error has text when reading or parsing failed, and
// neither is set when there was nothing to load. The error is written only on failure, so it must
// come in empty, and both pointers must be valid.
std::optional<InboxSnapshot> AppModel::loadSavedInbox(QString *error, bool *awaitingKey) const
{
    *awaitingKey = false;
    if (!m_env.loadSealed)
        return std::nullopt;
    const auto loaded = m_env.loadSealed(inboxFile);
    if (loaded.awaitingKey) {
        *awaitingKey = true;
        return std::nullopt;
    }
    if (loaded.error) {
        *error = *loaded.error;
        return std::nullopt;
    }
    if (!loaded.bytes)
        return std::nullopt;
    QString why;
    auto snapshot = InboxSnapshot::fromJsonBytes(*loaded.bytes, &why);
    if (!snapshot) {
        *error = QStringLiteral("The saved inbox could not be read.");
        if (m_env.markDamaged)
            m_env.markDamaged(inboxFile);
    }
    return snapshot;
}

QStringList AppModel::filesAwaitingKey() const
{
    QStringList names(m_awaitingKey.begin(), m_awaitingKey.end());
    // A set has no dependable order; sorting gives the same list for the same files.
    names.sort();
    return names;
}

// ---------------------------------------------------------------------------------------
// The key of the sealed files. The keyring may wait on D-Bus or on the user answering an
// unlock prompt, so it is asked on a worker thread, once; a locked keyring is then looked
// at again every few seconds without a prompt, and the files that waited are loaded.

void AppModel::requestStoreKey()
{
    if (!m_env.unlockStore)
        return;
    // Both flags are set before the worker starts. With m_storeReady false, writes are held back;
    // with m_keyPending true, the message about a locked keyring stays off the banner until an
    // answer is in.
    m_storeReady = false;
    m_keyPending = true;
    // The wait below can time out and this function return while unlock() is still running. Shared
    // ownership keeps the semaphore alive until the worker has released it; one on this stack
    // frame would be gone by then.
    auto answered = std::make_shared<QSemaphore>();
    const QFuture<bool> future =
        QtConcurrent::run(QThreadPool::globalInstance(), [unlock = m_env.unlockStore, answered] {
            const bool ready = unlock();
            answered->release();
            return ready;
        });
    // An unlocked keyring answers within a frame: start-up then goes on in its usual order.
    if (answered->tryAcquire(1, int(keyWaitMs))) {
        QFuture<bool> done = future;
        // The worker releases the semaphore just before it returns its value, so the future may
        // not hold the result yet. Waiting for it closes that short gap.
        done.waitForFinished();
        m_keyPending = false;
        m_storeReady = done.result();
        if (!m_storeReady)
            scheduleStoreCheck();
        return;
    }
    // The keyring is slow, so start-up goes on without the key. Files read in the meantime may
    // report that they await it, and storeKeyAnswered() picks them up when the event loop delivers
    // the result.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        storeKeyAnswered(watcher->result());
    });
    watcher->setFuture(future);
}

// Arms a single check, not a repeating timer. Each negative answer makes storeKeyAnswered() arm
// the next one, so the interval counts from the answer and two checks do not overlap however long
// the keyring takes.
void AppModel::scheduleStoreCheck()
{
    if (!m_env.checkStore || m_storeCheck)
        return;
    QPointer<AppModel> self(this);
    m_storeCheck = m_env.clock->schedule(keyCheckIntervalMs, this, [self] {
        if (!self)
            return;
        self->m_storeCheck.reset();
        auto *watcher = new QFutureWatcher<bool>(self);
        QObject::connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher] {
            watcher->deleteLater();
            if (self)
                self->storeKeyAnswered(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), self->m_env.checkStore));
    });
}

// Takes the first answer as well as those of later checks. After a yes the order counts:
// m_storeReady goes first because holdWrite() refuses every write without it, and waiting files
// are read and merged before the owed writes go out, so that those writes contain the stored part
// too. Syncing starts last, with the loaded inbox in place.
void AppModel::storeKeyAnswered(bool ready)
{
    m_keyPending = false;
    if (m_storeReady)
        return;
    if (!ready) {
        // Only now is it known that the keyring is locked, not just slow to answer.
        if (!m_awaitingKey.isEmpty() || !m_unsaved.isEmpty())
            setError(keyringLockedError);
        scheduleStoreCheck();
        return;
    }
    m_storeReady = true;
    loadFilesAwaitingKey();
    m_deletion->loadStoredReceipt();
    // What could not be written while there was no key.
    saveUnsaved();
    // loadFilesAwaitingKey() returns early when no file waited, yet a held write may have put the
    // locked message on the banner, so it is cleared here as well. A save failure reported just
    // above has another text and stays.
    if (m_awaitingKey.isEmpty() && m_error == keyringLockedError)
        setError(std::nullopt);
    if (m_syncStartPending) {
        m_syncStartPending = false;
        if (!m_demo)
            m_sync->start();
    }
}

// True tells write() to stop; the file is then in m_unsaved, where saveUnsaved() finds it. No
// entry goes into m_saveFailures, so unsavedReason() names the locked keyring unless an earlier
// save of this file had failed.
bool AppModel::holdWrite(const QString &file)
{
    if (m_storeReady && !m_awaitingKey.contains(file))
        return false;
    m_unsaved.insert(file);
    if (!m_keyPending)
        setError(keyringLockedError);
    return true;
}

void AppModel::loadFilesAwaitingKey()
{
    if (m_awaitingKey.isEmpty())
        return;
    // The set is emptied before loading, because adopting a file may store the merged result at
    // once, and holdWrite() would hold that write back while the file is still listed. A file
    // whose key is still missing is listed again below.
    const QSet<QString> waiting = std::exchange(m_awaitingKey, {});
    bool inboxDamaged = false;
    if (waiting.contains(inboxFile)) {
        QString error;
        bool awaits = false;
        auto saved = loadSavedInbox(&error, &awaits);
        if (awaits)
            m_awaitingKey.insert(inboxFile);
        else if (saved)
            adoptLoadedInbox(saved->validated());
        else
            inboxDamaged = !error.isEmpty();
    }
    if (waiting.contains(draftsFile) && !loadDrafts())
        m_awaitingKey.insert(draftsFile);
    // Start-up hides onboarding while the profile is locked. If the file then yields no profile,
    // the one the model already holds decides, and an uncompleted one brings onboarding back.
    if (waiting.contains(profileFile)) {
        if (!loadProfile())
            m_awaitingKey.insert(profileFile);
        else if (!m_profile.completed)
            setShowOnboarding(true);
    }
    // A file still locked takes precedence over a damaged inbox. With neither, only the locked
    // message is removed, so an unrelated error stays on the banner.
    if (!m_awaitingKey.isEmpty())
        setError(keyringLockedError);
    else if (inboxDamaged)
        setError(savedInboxError);
    else if (m_error == keyringLockedError)
        setError(std::nullopt);
    // Preparation refuses to run while the drafts file is waiting, so an assessment pass that
    // finished earlier may have started none. This call makes up for it.
    prepareDraftsIfNeeded();
}

void AppModel::adoptLoadedInbox(const InboxSnapshot &loaded)
{
    // The sample inbox stays; leaving it reads the file again.
    if (m_demo)
        return;
    // What happened while the file waited is kept: a newer read's conversations, and the
    // manual states set since (merged by their times, as a phone's are).
    const QList<Disposition> meanwhile = m_snapshot.dispositions;
    // Suppose the file was captured at 100 and a read at 120 finished while it waited:
    // conversations, time and source come from memory, and the manual states come from the file
    // until the merge below. If the file is as new or newer, its conversations are used. The
    // states in memory are copied beforehand because setSnapshot() replaces them.
    InboxSnapshot next = loaded;
    if (m_snapshot.capturedAt > loaded.capturedAt) {
        next.conversations = m_snapshot.conversations;
        next.capturedAt = m_snapshot.capturedAt;
        next.source = m_snapshot.source;
    }
    setSnapshot(std::move(next));
    mergeDispositions(meanwhile);   // and stores the result
}

// Say memory holds A (edited), B (not edited) and C, and the file holds A and B. The result has A
// from memory, B from the file and C from memory.
void AppModel::adoptLoadedDrafts(QHash<QString, PreparedDraft> loaded)
{
    // Drafts the user edited while the file waited win over the stored ones; the stored
    // ones win over anything else.
    for (auto it = m_preparedDrafts.constBegin(); it != m_preparedDrafts.constEnd(); ++it)
        if (it->manuallyEdited.value_or(false) || !loaded.contains(it.key()))
            loaded.insert(it.key(), it.value());
    // With no drafts in memory, the merged map equals the file and needs no write. This has to be
    // read before setPreparedDrafts() replaces the map.
    const bool changed = !m_preparedDrafts.isEmpty();
    setPreparedDrafts(std::move(loaded));
    if (changed)
        persistDrafts();
}

// ---------------------------------------------------------------------------------------
// Published properties

void AppModel::setSnapshot(InboxSnapshot snapshot)
{
    // The snapshot is replaced nowhere else, which ties every change to a new assessment pass.
    // Until that pass ends, known conversations keep their previous assessment and new ones get
    // the placeholder.
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
    scheduleAssessments();
}

void AppModel::setProfile(OnboardingProfile profile)
{
    m_profile = std::move(profile);
    emit profileChanged();
}

void AppModel::setShowOnboarding(bool value)
{
    m_showOnboarding = value;
    emit showOnboardingChanged();
}

void AppModel::setDemo(bool value)
{
    m_demo = value;
    emit demoChanged();
}

void AppModel::setLoading(bool value)
{
    m_loading = value;
    emit loadingChanged();
}

void AppModel::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit errorChanged();
}

void AppModel::setSearch(const QString &value)
{
    m_search = value;
    emit searchChanged();
}

void AppModel::setSelectedTab(const QString &value)
{
    m_selectedTab = value;
    emit selectedTabChanged();
}

void AppModel::setSelectedTopic(std::optional<QString> value)
{
    m_selectedTopic = std::move(value);
    emit selectedTopicChanged();
}

void AppModel::setUnreadOnly(bool value)
{
    m_unreadOnly = value;
    emit unreadOnlyChanged();
}

void AppModel::setBatchSelectionMode(bool value)
{
    m_batchSelectionMode = value;
    emit batchSelectionModeChanged();
}

void AppModel::setNewestFirst(bool value)
{
    m_newestFirst = value;
    QSettings().setValue(newestFirstKey, value);
    emit newestFirstChanged();
}

void AppModel::setShowSettings(bool value)
{
    m_showSettings = value;
    emit showSettingsChanged();
}

void AppModel::setPreparedDrafts(QHash<QString, PreparedDraft> drafts)
{
    m_preparedDrafts = std::move(drafts);
    emit preparedDraftsChanged();
}

// ---------------------------------------------------------------------------------------
// Profile

std::optional<QString> AppModel::saveProfile(const OnboardingProfile &profile)
{
    if (!m_env.saveSealed)
        return QStringLiteral("Local storage is not available.");
    // A profile is not queued like the inbox or the drafts. The caller gets the reason, and
    // m_profile changes only after the file has been written, so memory never runs ahead of
    // storage. A stored profile that has not been read yet is not overwritten either.
    if (!m_storeReady || m_awaitingKey.contains(profileFile))
        return keyringLockedError;
    if (auto failure = m_env.saveSealed(profileFile, profile.toJsonBytes()))
        return failure;
    setProfile(profile);
    return std::nullopt;
}

// setNewestFirst() also writes the setting, so the order that follows from the profile's focus
// replaces the one remembered from the previous run.
void AppModel::applyFocusDefaults()
{
    setSelectedTab(OnboardingProfile::defaultTab(m_profile.focus));
    setNewestFirst(m_profile.focus == OnboardingProfile::Focus::Timely);
}

// ---------------------------------------------------------------------------------------
// Assessment pass and lists

Assessment AppModel::placeholderAssessment()
{
    return Assessment(AttentionState::Informational, QStringLiteral("Organizing this conversation…"), {}, std::nullopt,
                      true, std::nullopt, false);
}

// A newer pass supersedes an older one at two points: a queued call returns when its flag is set,
// and a finished worker's result is dropped. A worker already running is not interrupted. Three
// setSnapshot() calls in a row, as in receiveSnapshot(), queue three calls, of which only the last
// starts a worker.
void AppModel::scheduleAssessments()
{
    const qint64 pass = ++m_assessmentGeneration;
    if (m_assessmentCancelled)
        *m_assessmentCancelled = true;
    auto cancelled = std::make_shared<bool>(false);
    m_assessmentCancelled = cancelled;

    // The worker gets its own copy, so the model can change its snapshot meanwhile without the two
    // threads touching the same object.
    const InboxSnapshot copy = m_snapshot;
    Clock *clock = m_env.clock;
    QPointer<AppModel> self(this);
    // Start from the event loop so a burst of writes yields one visible pass.
    QMetaObject::invokeMethod(
        this,
        [self, cancelled, copy, clock, pass] {
            // The flag can be a plain bool because only the model's thread reads or writes it; the
            // worker is not given it. Handing it to assessAll() would require an atomic.
            if (!self || *cancelled)
                return;
            auto *watcher = new QFutureWatcher<QHash<QString, Assessment>>(self);
            QObject::connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, cancelled, pass] {
                watcher->deleteLater();
                if (!self || *cancelled || self->m_assessmentGeneration != pass)
                    return;
                self->m_assessments = watcher->result();
                emit self->assessmentsChanged();
                // Which conversations can have a draft depends on their assessed state, so
                // candidates are looked for once new assessments are in place.
                self->prepareDraftsIfNeeded();
            });
            watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), assessAll, copy, clock));
        },
        Qt::QueuedConnection);
}

Assessment AppModel::assessmentForID(const QString &conversationID) const
{
    const auto it = m_assessments.constFind(conversationID);
    return it == m_assessments.constEnd() ? placeholderAssessment() : *it;
}

QList<Conversation> AppModel::visibleConversations() const
{
    QList<Conversation> kept;
    const QLocale locale;
    for (const Conversation &c : m_snapshot.conversations) {
        const Assessment a = assessmentForID(c.id);
        if (!m_search.isEmpty()) {
            // Name and message texts are joined with spaces, so a search can match across the
            // boundary: with the messages "ok" and "see you", the text "ok see" is found.
            QStringList parts{c.name};
            for (const Message &m : c.messages)
                parts << m.text;
            // Case-insensitive in the user's locale; diacritics count.
            if (!locale.toLower(parts.join(QLatin1Char(' '))).contains(locale.toLower(m_search)))
                continue;
        }
        if (m_selectedTopic && !a.topics.contains(*m_selectedTopic))
            continue;
        // Today, Replies and Plans narrow the list by state; another tab, such as Topics, adds no
        // condition here. Replies also admits a conversation outside the four reply states when a
        // draft can be written for it.
        if (m_selectedTab == QLatin1String("Today")) {
            if (!a.needsAttention())
                continue;
        } else if (m_selectedTab == QLatin1String("Replies")) {
            const bool replyState = a.state == AttentionState::Reply || a.state == AttentionState::Promised
                || a.state == AttentionState::Waiting || a.state == AttentionState::Snoozed;
            if (!replyState && !ReplyContext::canDraft(c, a.state))
                continue;
        } else if (m_selectedTab == QLatin1String("Plans")) {
            if (a.state != AttentionState::Scheduling)
                continue;
        }
        // An unread message is an incoming one not yet read. For a conversation without messages
        // none_of is true, so this filter drops it.
        if (m_unreadOnly && std::none_of(c.messages.begin(), c.messages.end(), [](const Message &m) {
                return !m.isFromMe && !m.isRead;
            }))
            continue;
        kept.append(c);
    }
    // The order's keys once per conversation, not once per comparison: a list redraws on
    // every selection toggle.
    struct Keyed {
        bool needs;
        TimePoint latest;
        qsizetype index;
    };
    QList<Keyed> keys;
    keys.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const Conversation &c = kept[i];
        keys.append({assessmentForID(c.id).needsAttention(), c.latestDate(), i});
    }
    // The keys point into kept by index, so that list must not be changed until the sorted copy is
    // built. Entries that compare equal, such as duplicate ids with the same keys, stay in
    // snapshot order.
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed &x, const Keyed &y) {
        return inboxOrder(x.needs, x.latest, kept[x.index].id, y.needs, y.latest, kept[y.index].id);
    });
    QList<Conversation> sorted;
    sorted.reserve(kept.size());
    for (const Keyed &k : std::as_const(keys))
        sorted.append(kept[k.index]);
    kept = std::move(sorted);
    // The limit is applied after sorting, so the conversations that come first in the chosen order
    // remain. A search or batch selection lifts it, which keeps every match within reach.
    if (m_selectedTab == QLatin1String("Today") && m_search.isEmpty() && !m_batchSelectionMode
        && kept.size() > todayLimit)
        kept.resize(todayLimit);
    return kept;
}

// Attention comes first in either order; m_newestFirst only turns the dates around. A conversation
// from Monday that needs attention precedes one from Tuesday that does not, even with newest
// first. Equal dates fall back to the id, so the list does not shuffle between redraws.
bool AppModel::inboxOrder(bool xNeeds, TimePoint xDate, const QString &xID, bool yNeeds, TimePoint yDate,
                          const QString &yID) const
{
    if (xNeeds != yNeeds)
        return xNeeds;
    if (xDate == yDate)
        return TextOrder::scalarLess(xID, yID);
    return m_newestFirst ? xDate > yDate : xDate < yDate;
}

int AppModel::attentionCount() const
{
    int n = 0;
    for (const Conversation &c : m_snapshot.conversations)
        if (assessmentForID(c.id).needsAttention())
            ++n;
    return n;
}

int AppModel::outstandingCount() const
{
    int n = 0;
    for (const Conversation &c : m_snapshot.conversations) {
        const Assessment a = assessmentForID(c.id);
        if (a.needsAttention() || a.state == AttentionState::Snoozed)
            ++n;
    }
    return n;
}

QStringList AppModel::topics() const
{
    QSet<QString> seen;
    for (const Conversation &c : m_snapshot.conversations) {
        // The assessments are looked up directly, not through assessmentForID(), so a conversation
        // not assessed yet adds nothing, not even from the placeholder.
        const auto it = m_assessments.constFind(c.id);
        if (it != m_assessments.constEnd())
            for (const QString &t : it->topics)
                seen.insert(t);
    }
    QStringList out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end(), TextOrder::scalarLess);
    return out;
}

// ---------------------------------------------------------------------------------------
// Change watch and refresh

QString AppModel::messagesDatabasePath() const
{
    const QString home = m_env.homePath.isEmpty() ? QDir::homePath() : m_env.homePath;
    return QDir(home).filePath(QStringLiteral("Library/Messages/chat.db"));
}

void AppModel::start()
{
    if (m_demo)
        return;
    // Hosting reads the pairing key from the same keyring: not while it is locked.
    if (m_storeReady)
        m_sync->start();
    else
        m_syncStartPending = true;
    // Contacts and messages are read side by side. If the contacts come last, nameFromContacts()
    // puts the names into the inbox already read.
    m_contacts->reload();
    refresh();
    // start() can run again after the sample inbox is left. Cancelling first ensures that a single
    // chain of ticks exists.
    stopTimer();
    scheduleTick();
}

void AppModel::stopTimer()
{
    if (m_timer) {
        m_env.clock->cancel(*m_timer);
        m_timer.reset();
    }
}

void AppModel::scheduleTick()
{
    QPointer<AppModel> self(this);
    m_timer = m_env.clock->schedule(changeIntervalMs, this, [self] {
        if (!self)
            return;
        self->m_timer.reset();
        self->scheduleTick();   // repeating: the next tick is armed before this one runs
        self->checkForChanges();
    });
}

void AppModel::checkForChanges()
{
    // The home folder may be on the network: the two lookups run on a worker thread.
    if (m_checkingChanges)
        return;
    m_checkingChanges = true;
    const QString path = messagesDatabasePath();
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_checkingChanges = false;
        applySignature(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] {
        return signaturePart(path) + QLatin1Char(':') + signaturePart(path + QStringLiteral("-wal"));
    }));
}

void AppModel::applySignature(const QString &signature)
{
    // A read is also due when nothing seems changed but rereadAfterSeconds have passed. m_lastRead
    // moves only on a successful read, so once that interval is over after a failure, later ticks
    // try again.
    if (signature != m_databaseSignature || m_env.clock->now() - m_lastRead >= rereadAfterSeconds) {
        m_databaseSignature = signature;
        refresh();
    }
}

void AppModel::refresh(std::function<void()> done)
{
    // Each way out of a refresh goes through this, also when nothing is read, so a caller waiting
    // on done is released. On the early exit it runs inside the call, before refresh() returns.
    auto finish = [this, done] {
        emit refreshFinished();
        if (done)
            done();
    };
    if (m_demo || m_loading || !m_env.readConversations) {
        finish();
        return;
    }
    setLoading(true);
    // enterDemo() and clearCache() raise the generation. A read that began before either of them
    // is dropped on arrival; otherwise it would bring a cleared inbox back.
    const qint64 generation = m_dataGeneration;
    auto *watcher = new QFutureWatcher<AppModelEnvironment::ReadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, finish] {
        watcher->deleteLater();
        const AppModelEnvironment::ReadResult result = watcher->result();
        if (const auto *error = std::get_if<QString>(&result)) {
            setError(*error);
            setLoading(false);
            finish();
            return;
        }
        if (m_demo || generation != m_dataGeneration) {
            setLoading(false);
            finish();
            return;
        }
        // Starting from the present snapshot, not one captured when the read began, keeps manual
        // states that were set while the worker was reading.
        InboxSnapshot next = m_snapshot;
        next.conversations = m_contacts->applyNames(std::get<QList<Conversation>>(result));
        next.capturedAt = m_env.clock->now();
        next.source = readSource;
        setSnapshot(std::move(next));
        m_lastRead = m_env.clock->now();
        // The banner is cleared before the inbox is stored. In the reverse order, a failure just
        // reported by the save would be wiped.
        setError(std::nullopt);
        persistInbox();
        m_sync->pushInboxUpdate();
        setLoading(false);
        finish();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), m_env.readConversations));
}

void AppModel::nameFromContacts()
{
    if (m_demo)
        return;
    QList<Conversation> named = m_contacts->applyNames(m_snapshot.conversations);
    // Unchanged conversations end it here, which spares an assessment pass, a write and a push to
    // the paired device.
    if (named == m_snapshot.conversations)
        return;
    InboxSnapshot next = m_snapshot;
    next.conversations = std::move(named);
    setSnapshot(std::move(next));
    persistInbox();
    m_sync->pushInboxUpdate();
}

void AppModel::persistInbox()
{
    // Nothing of the sample inbox is stored.
    if (m_demo)
        return;
    persist(inboxFile);
}

// ---------------------------------------------------------------------------------------
// Owed writes. A write that could not be done stays owed until it succeeds; every try
// writes what the model holds at that moment, so no stale copy is kept.

void AppModel::persist(const QString &file)
{
    write(file);
    // A change is a chance to retry what failed before.
    const QStringList failed = m_saveFailures.keys();
    for (const QString &other : failed)
        if (other != file)
            write(other);
}

// While the sample inbox is shown, the snapshot in memory is not the user's, so an owed inbox
// comes from m_inboxAside. Without one there is no content, and write() leaves the file alone.
std::optional<QByteArray> AppModel::currentContent(const QString &file) const
{
    if (file == inboxFile) {
        if (!m_demo)
            return m_snapshot.toJsonBytes();
        if (m_inboxAside)
            return m_inboxAside->toJsonBytes();
        return std::nullopt;
    }
    if (file == draftsFile)
        return PreparedDraft::mapToJsonBytes(m_preparedDrafts);
    return std::nullopt;
}

void AppModel::write(const QString &file)
{
    if (!m_env.saveSealed)
        return;
    // Content is looked up before the hold, so a file with nothing to write is not added to the
    // owed ones.
    const std::optional<QByteArray> bytes = currentContent(file);
    if (!bytes)
        return;
    // Without the key, or while the file holds what was not read yet, the write waits.
    if (holdWrite(file))
        return;
    if (auto failure = m_env.saveSealed(file, *bytes))
        owe(file, *failure);
    else
        settle(file);
}

// A file in m_saveFailures is always in m_unsaved too, whereas a file that merely waits for the
// key is in m_unsaved alone. settle() and clearCache() remove both entries together to keep this
// so.
void AppModel::owe(const QString &file, const QString &failure)
{
    m_unsaved.insert(file);
    m_saveFailures.insert(file, failure);
    setError(failure);
    scheduleSaveRetry();
}

void AppModel::settle(const QString &file)
{
    m_unsaved.remove(file);
    m_userChanges.remove(file);
    // The inbox that was set aside is needed only as long as its write is owed.
    if (file == inboxFile)
        m_inboxAside.reset();
    const auto failed = m_saveFailures.constFind(file);
    if (failed == m_saveFailures.constEnd())
        return;
    // The text is copied because erasing the entry invalidates the iterator. If inbox and drafts
    // had both failed and the inbox's text is on the banner, the drafts' failure takes its place
    // once the inbox is written.
    const QString failure = failed.value();
    m_saveFailures.erase(failed);
    // Only the failure's own text leaves the banner; another error stays.
    if (m_error == failure)
        setError(m_saveFailures.isEmpty() ? std::nullopt : std::optional<QString>(m_saveFailures.begin().value()));
    stopSaveRetryWhenSettled();
}

void AppModel::stopSaveRetryWhenSettled()
{
    if (!m_saveFailures.isEmpty())
        return;
    if (m_saveRetry)
        m_env.clock->cancel(*m_saveRetry);
    m_saveRetry.reset();
    m_saveRetryDelayMs = saveRetryFirstMs;
}

void AppModel::scheduleSaveRetry()
{
    // One timer serves all failed files. Another failure neither restarts nor postpones it, since
    // the retry goes through every failed file anyway.
    if (m_saveRetry)
        return;
    QPointer<AppModel> self(this);
    m_saveRetry = m_env.clock->schedule(m_saveRetryDelayMs, this, [self] {
        if (!self)
            return;
        // The timer is reset and the delay doubled before the writes, because a write that fails
        // again calls owe(), which arms the next timer with that delay. Starting from 5 seconds,
        // tries would follow after 5, 10 and 20 seconds up to the maximum; once nothing has failed
        // any more, the first delay applies again.
        self->m_saveRetry.reset();
        // A folder that stays unwritable is looked at less and less often.
        self->m_saveRetryDelayMs = qMin(self->m_saveRetryDelayMs * 2, saveRetryMaxMs);
        const QStringList failed = self->m_saveFailures.keys();
        for (const QString &file : failed)
            self->write(file);
    });
}

bool AppModel::saveUnsaved()
{
    // write() changes m_unsaved as files settle, so the loop goes over a copy.
    const QStringList owed(m_unsaved.begin(), m_unsaved.end());
    for (const QString &file : owed)
        write(file);
    return m_unsaved.isEmpty();
}

QStringList AppModel::unsavedFiles() const
{
    QStringList names(m_unsaved.begin(), m_unsaved.end());
    names.sort();
    return names;
}

// m_userChanges is filled by mergeDispositions() and saveDraft(). An inbox owed only because of a
// new read is left out, as the conversations can be read again from the database.
QStringList AppModel::unsavedWork() const
{
    QStringList names;
    for (const QString &file : unsavedFiles())
        if (m_userChanges.contains(file))
            names << file;
    return names;
}

QString AppModel::unsavedReason(const QString &file) const
{
    // A failed save's own text comes first, then the locked keyring for a file that is merely
    // held, and an empty string for a file that is not owed.
    return m_saveFailures.value(file, m_unsaved.contains(file) ? keyringLockedError : QString());
}

// ---------------------------------------------------------------------------------------
// Manual states, handlers, sample inbox, cache

void AppModel::setDisposition(AttentionState state, const Conversation &conversation, std::optional<TimePoint> until)
{
    // A state set by hand takes the same route as those from a paired device, with the present
    // time on it, so the merge puts it in place of an older one.
    mergeDispositions({Disposition(conversation.id, conversation.revision(), state, until, m_env.clock->now())});
    if (!m_demo)
        m_sync->requestSync();
}

void AppModel::mergeDispositions(const QList<Disposition> &incoming)
{
    // The comparison is strict: of two states with equal times, the one already held stays, so
    // receiving the same list twice changes no state. Several incoming states for one conversation
    // also work, since the first is appended and later ones are compared with it.
    QList<Disposition> working = m_snapshot.dispositions;
    for (const Disposition &d : incoming) {
        auto it = std::find_if(working.begin(), working.end(),
                               [&](const Disposition &e) { return e.conversationID == d.conversationID; });
        if (it == working.end())
            working.append(d);
        else if (it->updatedAt < d.updatedAt)
            *it = d;
    }
    InboxSnapshot next = m_snapshot;
    next.dispositions = std::move(working);
    setSnapshot(std::move(next));
    // The mark is set before storing because a successful write removes it through settle(). Set
    // afterwards, it would remain on a file that is already written.
    if (!m_demo)
        m_userChanges.insert(inboxFile);
    persistInbox();
}

void AppModel::receiveSnapshot(const InboxSnapshot &snapshot)
{
    if (m_demo || snapshot.capturedAt < m_snapshot.capturedAt)
        return;
    // The received snapshot brings its own states, so the local ones are saved first and merged
    // back. A local state timed 60 wins over a received one timed 50, and the other way round. A
    // snapshot captured at the same time as ours is accepted; only an older one is refused.
    const QList<Disposition> local = m_snapshot.dispositions;
    setSnapshot(snapshot);
    InboxSnapshot named = m_snapshot;
    named.conversations = m_contacts->applyNames(named.conversations);
    setSnapshot(std::move(named));
    mergeDispositions(local);
    persistInbox();
}

void AppModel::refreshOnDemand(std::function<void()> done)
{
    // During a read, refresh() would call done at once, with the old inbox still in place. Waiting
    // and asking again gives the caller data from a read that starts after the current one.
    if (m_loading) {
        QPointer<AppModel> self(this);
        m_env.clock->schedule(loadingWaitMs, this, [self, done] {
            if (self)
                self->refreshOnDemand(done);
        });
        return;
    }
    refresh(std::move(done));
}

std::optional<InboxSnapshot> AppModel::currentSnapshotForSync() const
{
    // A capture time of distantPast means no inbox has been read or loaded yet, so an empty one is
    // not offered to the paired device.
    if (m_demo || m_snapshot.capturedAt == ReferenceTime::distantPast)
        return std::nullopt;
    return m_snapshot;
}

void AppModel::enterDemo()
{
    // The sample inbox takes the inbox's place in memory; an inbox still owed to its file
    // is kept for the retries and for the way back.
    if (!m_demo && m_saveFailures.contains(inboxFile))
        m_inboxAside = m_snapshot;
    // Reads and draft batches already under way carry the old number, so their results do not land
    // in the sample inbox.
    ++m_dataGeneration;
    stopTimer();
    m_syncStartPending = false;
    m_sync->stop();
    setDemo(true);
    setSnapshot(DemoData::snapshot(m_env.clock->now()));
    setError(std::nullopt);
}

void AppModel::exitDemo()
{
    setDemo(false);
    // The sample conversations go first, so that none remain if the stored inbox is missing,
    // locked or unreadable. m_demo is already false at this point, which start() at the end relies
    // on.
    setSnapshot(InboxSnapshot());
    QString error;
    bool awaits = false;
    // Once back in m_snapshot, the inbox is what currentContent() returns for the file, so the
    // owed write continues without the separate copy.
    if (auto aside = std::exchange(m_inboxAside, std::nullopt)) {
        // Its file is older than what the user did.
        setSnapshot(std::move(*aside));
    } else if (auto saved = loadSavedInbox(&error, &awaits)) {
        setSnapshot(saved->validated());
    } else if (awaits) {
        m_awaitingKey.insert(inboxFile);
        if (!m_keyPending)
            setError(keyringLockedError);
    } else if (!error.isEmpty()) {
        setError(error);
    }
    start();
}

void AppModel::clearCache()
{
    ++m_dataGeneration;
    m_sync->stop();
    stopTimer();
    m_syncStartPending = false;
    if (m_env.clearCache) {
        // If the stored files cannot be cleared, the function leaves before touching memory, so
        // the inbox, the drafts and their owed writes stay as they are.
        if (auto failure = m_env.clearCache()) {
            setError(*failure);
            return;
        }
    }
    // Nothing stored is left to be read, so these files no longer wait, and later writes to them
    // are not held on that account. The profile is not part of the cache and keeps its entry.
    m_awaitingKey.remove(inboxFile);
    m_awaitingKey.remove(draftsFile);
    m_inboxAside.reset();
    // Owed entries must go too, or the retry timer would write both files again after they were
    // cleared.
    for (const QString &file : {inboxFile, draftsFile}) {
        m_unsaved.remove(file);
        m_userChanges.remove(file);
        m_saveFailures.remove(file);
    }
    stopSaveRetryWhenSettled();
    setSnapshot(InboxSnapshot());
    setPreparedDrafts({});
    setDemo(false);
    setError(std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Prepared drafts

QString AppModel::draftKey(const QString &conversationID, const QString &messageID)
{
    // The length in front keeps keys apart when ids contain colons. Conversation "a:b" with
    // message "c" gives "3:a:b:c", while "a" with "b:c" gives "1:a:b:c"; without the number both
    // would be "a:b:c".
    return QString::number(conversationID.toUtf8().size()) + QLatin1Char(':') + conversationID + QLatin1Char(':')
        + messageID;
}

std::optional<PreparedDraft> AppModel::preparedDraft(const Conversation &conversation,
                                                     const std::optional<QString> &targetMessageID) const
{
    const QList<Message> targets = ReplyContext::targetMessages(conversation, targetMessageID);
    if (targets.isEmpty())
        return std::nullopt;
    const Message &target = targets.first();
    const QString revision = conversation.revision();

    const auto keyed = m_preparedDrafts.constFind(draftKey(conversation.id, target.id));
    if (keyed != m_preparedDrafts.constEnd()) {
        const PreparedDraft &d = *keyed;
        const bool edited = d.manuallyEdited.value_or(false);
        const bool hasSlots = d.proposedSlots && !d.proposedSlots->isEmpty();
        // A draft made under another context version is served only if the user edited it or it
        // proposes times; otherwise it counts as absent and a new one can be prepared. Even then
        // message text, revision and recipients must still match, so a reply is not offered for a
        // conversation that has moved on.
        const bool qualifies = d.contextVersion == PreparedDraft::currentContextVersion || edited || hasSlots;
        if (qualifies && d.conversationID == conversation.id && d.messageID == target.id && d.targetText == target.text
            && d.revision == revision && d.recipients == conversation.participants) {
            if (edited || hasSlots)
                return d;
            // The delay wording is added to a copy at each request, using the present time. The
            // stored text stays without it, so it does not pile up as the reply gets later. Edited
            // drafts and those with times are returned word for word.
            PreparedDraft served = d;
            served.text = Drafts::applyingDelayApology(d.text, target.date, m_env.clock->now());
            return served;
        }
    }

    // An entry under the bare conversation id serves only the latest incoming message.
    const QList<Message> latest = ReplyContext::targetMessages(conversation, std::nullopt);
    if (latest.isEmpty() || latest.first().id != target.id)
        return std::nullopt;
    const auto bare = m_preparedDrafts.constFind(conversation.id);
    if (bare == m_preparedDrafts.constEnd() || bare->revision != revision)
        return std::nullopt;
    // Under the bare id, too, only an edited draft or one with proposed times is used; any other
    // is passed over.
    if (bare->manuallyEdited.value_or(false) || (bare->proposedSlots && !bare->proposedSlots->isEmpty()))
        return *bare;
    return std::nullopt;
}

QString AppModel::draftText(const Conversation &conversation, const std::optional<QString> &targetMessageID) const
{
    if (auto draft = preparedDraft(conversation, targetMessageID))
        return draft->text;
    return Drafts::templateReply(conversation, assessment(conversation).state, targetMessageID, m_env.clock->now());
}

void AppModel::saveDraft(const BatchReplyDraft &draft, bool manuallyEdited,
                         std::optional<QList<TimeSlot>> proposedSlots, bool userRequested)
{
    if (m_demo || !draft.isCurrent(m_snapshot.conversations))
        return;
    const Conversation *found = currentConversation(draft.conversationID);
    if (!found)
        return;
    const Conversation &conversation = *found;
    if (!manuallyEdited && !userRequested) {
        // Only the user's own edit, or a draft they asked for, may replace an edited draft.
        const auto existing = preparedDraft(conversation, draft.targetMessageID);
        if (existing && existing->manuallyEdited.value_or(false))
            return;
    }
    // An unedited draft counts as personalized only if it differs from the template reply for the
    // same message at this moment.
    const bool personalized = manuallyEdited
        || draft.text
            != Drafts::templateReply(conversation, assessment(conversation).state, draft.targetMessageID,
                                     m_env.clock->now());
    PreparedDraft stored;
    stored.revision = conversation.revision();
    stored.text = draft.text;
    stored.personalized = personalized;
    stored.contextVersion = PreparedDraft::currentContextVersion;
    stored.conversationID = conversation.id;
    stored.messageID = draft.targetMessageID;
    stored.targetText = draft.targetText;
    stored.recipients = conversation.participants;
    stored.manuallyEdited = manuallyEdited;
    // Only the times the text still offers are kept: a time the user edited out of the
    // reply is no longer proposed, so it is neither saved nor rechecked later.
    if (proposedSlots)
        stored.proposedSlots = Scheduler::slotsInText(draft.text, *proposedSlots);
    QHash<QString, PreparedDraft> drafts = m_preparedDrafts;
    drafts.insert(draftKey(conversation.id, draft.targetMessageID), std::move(stored));
    setPreparedDrafts(std::move(drafts));
    m_userChanges.insert(draftsFile);
    persistDrafts();
}

void AppModel::persistDrafts() { persist(draftsFile); }

std::optional<QString> AppModel::prayerRequestID(const Conversation &conversation) const
{
    if (m_selectedTab != QLatin1String("Topics") || m_selectedTopic != InboxEngine::prayerRequestsTopic)
        return std::nullopt;
    return assessment(conversation).prayerRequestID;
}

// ---------------------------------------------------------------------------------------
// Background draft preparation

void AppModel::prepareDraftsIfNeeded()
{
    // While "drafts.enc" waits for the key its drafts are unknown: none is written over them.
    if (m_demo || m_preparingDrafts || m_awaitingKey.contains(draftsFile) || !m_writer || !m_writer->isAvailable())
        return;
    QList<Conversation> candidates;
    for (const Conversation &c : m_snapshot.conversations)
        if (ReplyContext::canDraft(c, assessment(c).state) && !preparedDraft(c, std::nullopt))
            candidates.append(c);
    if (candidates.isEmpty())
        return;
    // The conversations whose last message is oldest get their drafts first. One without messages
    // counts as distantPast and goes to the front.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Conversation &a, const Conversation &b) {
        const auto la = a.latestMessage(), lb = b.latestMessage();
        return (la ? la->date : ReferenceTime::distantPast) < (lb ? lb->date : ReferenceTime::distantPast);
    });
    // The rest is not lost: finishDraftBatch() calls prepareDraftsIfNeeded() again. With a limit
    // of 10, 25 candidates would be handled as 10, 10 and 5, and each batch is stored when it
    // ends.
    if (candidates.size() > draftBatchSize)
        candidates.resize(draftBatchSize);
    m_preparingDrafts = true;
    const qint64 generation = m_dataGeneration;
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, candidates, generation] {
            if (self)
                self->runDraftStep(candidates, 0, generation);
        },
        Qt::QueuedConnection);
}

// The pointer leads into the snapshot's list and holds only until the next setSnapshot(), so it
// must not be kept across a return to the event loop. The draft steps carry copies for that
// reason. Of two equal ids the first is found, as in assessAll().
const Conversation *AppModel::currentConversation(const QString &id) const
{
    for (const Conversation &c : m_snapshot.conversations)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Asked before the writer starts and again when it answers. True also means that the conversation
// exists in the snapshot, which both callers rely on when they use currentConversation() without a
// null check.
bool AppModel::stillDraftable(const Conversation &candidate, qint64 generation) const
{
    if (m_demo || m_dataGeneration != generation)
        return false;
    const Conversation *current = currentConversation(candidate.id);
    return current && current->revision() == candidate.revision() && !preparedDraft(*current, std::nullopt)
        && ReplyContext::canDraft(*current, assessment(*current).state);
}

// Works through the batch one conversation at a time, each step started by the end of the one
// before. Every way out has to pass through finishDraftBatch(), because m_preparingDrafts is reset
// there and no further batch can start until it is.
void AppModel::runDraftStep(QList<Conversation> candidates, int index, qint64 generation)
{
    if (index >= candidates.size() || m_demo || m_dataGeneration != generation || !m_writer->isAvailable()) {
        finishDraftBatch(generation);
        return;
    }
    const Conversation candidate = candidates[index];
    if (!stillDraftable(candidate, generation)) {
        runDraftStep(std::move(candidates), index + 1, generation);
        return;
    }
    const AttentionState state = assessment(*currentConversation(candidate.id)).state;
    QPointer<AppModel> self(this);
    auto *watcher = new QFutureWatcher<LocalWriter::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [self, watcher, candidates, index, generation, candidate, state] {
                watcher->deleteLater();
                if (!self)
                    return;
                self->storeBatchDraft(candidate, state, generation, watcher->result());
                self->runDraftStep(candidates, index + 1, generation);
            });
    watcher->setFuture(m_writer->draft(candidate, state, QStringLiteral("Natural and brief")));
}

void AppModel::storeBatchDraft(const Conversation &candidate, AttentionState state, qint64 generation,
                               const LocalWriter::Result &result)
{
    // Everything may have changed while the writer worked.
    if (!stillDraftable(candidate, generation))
        return;
    // A draft is stored even when the writer fails or returns nothing. That takes the conversation
    // off the candidates; without it, the next batch would choose the same one again and again.
    const QString templateText = Drafts::templateReply(candidate, state, std::nullopt, m_env.clock->now());
    const QList<Message> targets = ReplyContext::targetMessages(candidate, std::nullopt);
    const Conversation *current = currentConversation(candidate.id);
    if (targets.isEmpty() || current->participants != candidate.participants)
        return;
    // A writer failure leaves the template reply, not personalized.
    const bool written = result.ok();
    const QString text = written && !result.text.isEmpty() ? result.text : templateText;
    PreparedDraft stored;
    stored.revision = candidate.revision();
    stored.text = text;
    stored.personalized = written && text != templateText;
    stored.contextVersion = PreparedDraft::currentContextVersion;
    stored.conversationID = candidate.id;
    stored.messageID = targets.first().id;
    stored.targetText = targets.first().text;
    stored.recipients = candidate.participants;
    QHash<QString, PreparedDraft> drafts = m_preparedDrafts;
    drafts.insert(draftKey(candidate.id, targets.first().id), std::move(stored));
    // The drafts are not written to their file here. finishDraftBatch() does it once for the whole
    // batch.
    setPreparedDrafts(std::move(drafts));
}

void AppModel::finishDraftBatch(qint64 generation)
{
    // After a switch to the sample inbox or a cleared cache, the snapshot no longer matches this
    // batch. Comparing with it would discard the user's drafts as outdated, so nothing is removed
    // or stored.
    if (!m_demo && m_dataGeneration == generation) {
        QHash<QString, QString> revisions;
        for (const Conversation &c : m_snapshot.conversations)
            if (!revisions.contains(c.id))
                revisions.insert(c.id, c.revision());
        QHash<QString, PreparedDraft> kept;
        for (auto it = m_preparedDrafts.constBegin(); it != m_preparedDrafts.constEnd(); ++it) {
            // An entry without a conversation id is stored under that id itself, so its key takes
            // the id's place. Drafts whose conversation is gone or has another revision are
            // dropped, edited ones included.
            const QString id = it->conversationID.value_or(it.key());
            const auto rev = revisions.constFind(id);
            if (rev != revisions.constEnd() && *rev == it->revision)
                kept.insert(it.key(), it.value());
        }
        setPreparedDrafts(std::move(kept));
        persistDrafts();
    }
    // The flag has to be reset before the call below, which returns at once while a batch is
    // marked as running.
    m_preparingDrafts = false;
    prepareDraftsIfNeeded();
}

// ---------------------------------------------------------------------------------------
// Handlers of nearby sync and deletion; each holds the model weakly.

void AppModel::installHandlers()
{
    QPointer<AppModel> self(this);
    // With the model gone, done is still called, so the sync side is not left waiting for a
    // refresh that will not come.
    m_sync->refreshProvider = [self](std::function<void()> done) {
        if (self)
            self->refreshOnDemand(std::move(done));
        else if (done)
            done();
    };
    m_sync->snapshotProvider = [self]() -> std::optional<InboxSnapshot> {
        return self ? self->currentSnapshotForSync() : std::nullopt;
    };
    m_sync->changesProvider = [self]() -> QList<Disposition> {
        if (!self || self->m_demo)
            return {};
        return self->m_snapshot.dispositions;
    };
    m_sync->receiveChanges = [self](const QList<Disposition> &changes) {
        if (self)
            self->mergeDispositions(changes);
    };
    m_sync->onSnapshot = [self](const InboxSnapshot &snapshot) {
        if (self)
            self->receiveSnapshot(snapshot);
    };
    m_deletion->remote = [self](const DeletionCommand &command, DeletionController::RemoteReply reply) {
        if (!self || self->m_demo) {
            reply(DeletionController::Failure{demoDeletionRefused});
            return;
        }
        self->m_sync->performDeletion(command, [reply](std::variant<DeletionResponse, PeerSync::SyncError> result) {
            if (auto *error = std::get_if<PeerSync::SyncError>(&result))
                reply(DeletionController::Failure{error->description});
            else
                reply(std::get<DeletionResponse>(result));
        });
    };
    m_deletion->onFinished = [self] {
        // The refresh is queued so that it starts after the deletion controller's own call has
        // returned, and the model is checked again because it may be gone by then.
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->refresh();
                },
                Qt::QueuedConnection);
    };
    m_sync->onStop = [self] {
        if (self)
            self->m_deletion->stop();
    };
    m_sync->onDeletionCommand = [self](const DeletionCommand &command, PeerSync::DeletionReply reply) {
        if (!self || self->m_demo) {
            reply(DeletionResponse::failure(demoDeletionRefused));
            return;
        }
        // The engine may answer later, so the controller is held weakly on its own. It observes
        // the response before the reply is sent, and the reply goes out even if the controller no
        // longer exists.
        QPointer<DeletionController> deletion(self->m_deletion);
        self->m_deletion->engine()->handle(command, [deletion, reply](const DeletionResponse &response) {
            if (deletion)
                deletion->observe(response);
            reply(response);
        });
    };
}
