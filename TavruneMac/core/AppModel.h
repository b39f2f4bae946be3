#pragma once

#include "core/AppModelEnvironment.h"
#include "core/Assessment.h"
#include "core/Clock.h"
#include "core/InboxSnapshot.h"
#include "core/PreparedDraft.h"
#include "replying/LocalWriter.h"
#include "account/OnboardingProfile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class CalendarService;
class ContactsService;
class DeletionController;
class MessageComposer;
class PeerSync;
struct BatchReplyDraft;

// The one application model of the run: the inbox, its assessments, the profile, the
// screen state several screens share, the prepared drafts and the long-lived services.
// Main thread only; background work gets copies and hands results back here.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(bool demo READ demo NOTIFY demoChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool unreadOnly READ unreadOnly WRITE setUnreadOnly NOTIFY unreadOnlyChanged)
    Q_PROPERTY(
        bool batchSelectionMode READ batchSelectionMode WRITE setBatchSelectionMode NOTIFY batchSelectionModeChanged)
    Q_PROPERTY(bool newestFirst READ newestFirst WRITE setNewestFirst NOTIFY newestFirstChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY assessmentsChanged)

public:
    static inline const QString savedInboxError =
        QStringLiteral("Saved inbox could not be decrypted. You can clear the cache in Settings and sync again.");
    // A sealed file is intact but its key could not be read yet.
    static inline const QString keyringLockedError = QStringLiteral(
        "Your keyring is locked, so your saved inbox, drafts and profile can’t be opened yet. Unlock the keyring and "
        "Tavrune opens them; nothing saved is overwritten meanwhile.");
    static inline const QString readSource = QStringLiteral("Mac Messages · last 6 months · up to 5,000 messages");
    static inline const QString demoDeletionRefused = QStringLiteral("Deletion is disabled in the sample inbox.");
    static constexpr int todayLimit = 6;
    static constexpr qint64 changeIntervalMs = 2000;
    static constexpr double rereadAfterSeconds = 30.0;
    static constexpr qint64 loadingWaitMs = 100;
    static constexpr int draftBatchSize = 25;
    // How long start-up waits for the keyring (a frame), and how often a locked one is
    // looked at again, without a prompt.
    static constexpr qint64 keyWaitMs = 15;
    static constexpr qint64 keyCheckIntervalMs = 3000;
    // A write that failed is tried again after this pause, doubled after each failed try
    // up to the cap, until it succeeds.
    static constexpr qint64 saveRetryFirstMs = 2000;
    static constexpr qint64 saveRetryMaxMs = 60000;

    explicit AppModel(AppModelEnvironment environment = AppModelEnvironment::system(), QObject *parent = nullptr);
    ~AppModel() override;

    // State ------------------------------------------------------------------------------
    const InboxSnapshot &snapshot() const { return m_snapshot; }
    // Every write, even of an equal value, starts a new assessment pass.
    void setSnapshot(InboxSnapshot snapshot);
    const QHash<QString, Assessment> &assessments() const { return m_assessments; }
    const OnboardingProfile &profile() const { return m_profile; }
    void setProfile(OnboardingProfile profile);   // in memory only; see saveProfile
    bool showOnboarding() const { return m_showOnboarding; }
    void setShowOnboarding(bool value);
    bool demo() const { return m_demo; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    void setError(std::optional<QString> error);
    QString search() const { return m_search; }
    void setSearch(const QString &value);
    QString selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString &value);
    const std::optional<QString> &selectedTopic() const { return m_selectedTopic; }
    void setSelectedTopic(std::optional<QString> value);
    bool unreadOnly() const { return m_unreadOnly; }
    void setUnreadOnly(bool value);
    bool batchSelectionMode() const { return m_batchSelectionMode; }
    void setBatchSelectionMode(bool value);
    bool newestFirst() const { return m_newestFirst; }
    // Also stores the value under "inboxNewestFirst" in the user defaults.
    void setNewestFirst(bool value);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool value);
    const QHash<QString, PreparedDraft> &preparedDrafts() const { return m_preparedDrafts; }
    qint64 assessmentGeneration() const { return m_assessmentGeneration; }
    qint64 dataGeneration() const { return m_dataGeneration; }
    // The sealed files' key is readable; false while the keyring is locked.
    bool storeReady() const { return m_storeReady; }
    // Sealed files that are there but could not be opened yet for want of the key.
    QStringList filesAwaitingKey() const;
    // Sealed files whose latest content is not on disk: a write that failed or one held for
    // the key. Each is written, with the state of that moment, on the next change, on its
    // own after a pause while it fails, and once more at quit.
    QStringList unsavedFiles() const;
    // Of those, the files that hold what the user did and the next start cannot rebuild:
    // drafts they saved, statuses set on conversations (a read of Messages alone is not).
    QStringList unsavedWork() const;
    // Why the file is not saved (a failure's text names its path).
    QString unsavedReason(const QString &file) const;
    // Tries every owed write once; true when nothing is owed afterwards.
    bool saveUnsaved();

    CalendarService *calendar() const { return m_calendar; }
    ContactsService *contacts() const { return m_contacts; }
    DeletionController *deletion() const { return m_deletion; }
    PeerSync *sync() const { return m_sync; }
    Clock &clock() const { return *m_env.clock; }
    LocalWriter *writer() const { return m_writer.get(); }
    // The hand-off of replies to the user's messaging app.
    MessageComposer &composer() const { return *m_env.messageComposer; }

    // Profile ----------------------------------------------------------------------------
    // Writes "profile.enc"; only a successful write changes the published profile.
    std::optional<QString> saveProfile(const OnboardingProfile &profile);
    void applyFocusDefaults();

    // Assessment pass and lists ----------------------------------------------------------
    static Assessment placeholderAssessment();
    void scheduleAssessments();
    Assessment assessment(const Conversation &conversation) const { return assessmentForID(conversation.id); }
    Assessment assessmentForID(const QString &conversationID) const;
    QList<Conversation> visibleConversations() const;
    // The inbox order on its keys: needing attention first, then by the latest message's
    // time in the chosen direction, then by id.
    bool inboxOrder(bool xNeeds, TimePoint xDate, const QString &xID, bool yNeeds, TimePoint yDate,
                    const QString &yID) const;
    int attentionCount() const;
    int outstandingCount() const;
    QStringList topics() const;

    // Change watch and refresh -----------------------------------------------------------
    void start();
    void checkForChanges();
    // Reads the Messages database in the background unless a read runs or the sample
    // inbox is shown; done (optional) runs once this call has finished either way.
    void refresh(std::function<void()> done = {});
    void persistInbox();
    QString databaseSignature() const { return m_databaseSignature; }
    bool timerRunning() const { return m_timer.has_value(); }
    QString messagesDatabasePath() const;

    // Manual states, handlers, sample inbox, cache -----------------------------------------
    void setDisposition(AttentionState state, const Conversation &conversation, std::optional<TimePoint> until);
    void mergeDispositions(const QList<Disposition> &incoming);
    void receiveSnapshot(const InboxSnapshot &snapshot);
    // Refresh on demand: waits for a running read, then refreshes.
    void refreshOnDemand(std::function<void()> done);
    std::optional<InboxSnapshot> currentSnapshotForSync() const;
    void enterDemo();
    void exitDemo();
    void clearCache();

    // Prepared drafts ----------------------------------------------------------------------
    static QString draftKey(const QString &conversationID, const QString &messageID);
    std::optional<PreparedDraft> preparedDraft(const Conversation &conversation,
                                               const std::optional<QString> &targetMessageID) const;
    QString draftText(const Conversation &conversation, const std::optional<QString> &targetMessageID) const;
    // A draft the user did not write never replaces one they edited, unless they asked for
    // it (`userRequested`: "New draft"). Of `proposedSlots`, only the times the text still
    // offers are stored.
    void saveDraft(const BatchReplyDraft &draft, bool manuallyEdited, std::optional<QList<TimeSlot>> proposedSlots,
                   bool userRequested = false);
    std::optional<QString> prayerRequestID(const Conversation &conversation) const;
    void prepareDraftsIfNeeded();
    bool preparingDrafts() const { return m_preparingDrafts; }

signals:
    void snapshotChanged();
    void assessmentsChanged();
    void profileChanged();
    void showOnboardingChanged();
    void demoChanged();
    void loadingChanged();
    void errorChanged();
    void searchChanged();
    void selectedTabChanged();
    void selectedTopicChanged();
    void unreadOnlyChanged();
    void batchSelectionModeChanged();
    void newestFirstChanged();
    void showSettingsChanged();
    void preparedDraftsChanged();
    // A refresh finished (successfully or not) or returned at once.
    void refreshFinished();
    // The writer's availability (and so its status label) changed.
    void writerAvailabilityChanged();

private:
    void setLoading(bool value);
    void setDemo(bool value);
    void nameFromContacts();
    void setPreparedDrafts(QHash<QString, PreparedDraft> drafts);
    void loadInitialState();
    void installHandlers();
    void stopTimer();
    void scheduleTick();
    std::optional<InboxSnapshot> loadSavedInbox(QString *error, bool *awaitingKey) const;
    void requestStoreKey();
    void scheduleStoreCheck();
    void storeKeyAnswered(bool ready);
    void loadFilesAwaitingKey();
    // True when a write of the file must wait for the key (and is then done once it comes).
    bool holdWrite(const QString &file);
    void adoptLoadedInbox(const InboxSnapshot &loaded);
    void adoptLoadedDrafts(QHash<QString, PreparedDraft> loaded);
    bool loadDrafts();   // false while the file awaits the key
    bool loadProfile();   // the same
    void applySignature(const QString &signature);
    void persistDrafts();
    // Writes the file's current content and then retries the other failed writes.
    void persist(const QString &file);
    void write(const QString &file);
    std::optional<QByteArray> currentContent(const QString &file) const;
    void owe(const QString &file, const QString &failure);
    void settle(const QString &file);
    void scheduleSaveRetry();
    // Once no write is failing, no retry waits and the next failure starts the backoff afresh.
    void stopSaveRetryWhenSettled();
    const Conversation *currentConversation(const QString &id) const;
    bool stillDraftable(const Conversation &candidate, qint64 generation) const;
    void runDraftStep(QList<Conversation> candidates, int index, qint64 generation);
    void storeBatchDraft(const Conversation &candidate, AttentionState state, qint64 generation,
                         const LocalWriter::Result &result);
    void finishDraftBatch(qint64 generation);

    AppModelEnvironment m_env;
    InboxSnapshot m_snapshot;
    QHash<QString, Assessment> m_assessments;
    std::shared_ptr<bool> m_assessmentCancelled;
    qint64 m_assessmentGeneration = 0;
    OnboardingProfile m_profile;
    bool m_showOnboarding = true;
    bool m_demo = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_search;
    QString m_selectedTab = QStringLiteral("Today");
    std::optional<QString> m_selectedTopic;
    bool m_unreadOnly = false;
    bool m_batchSelectionMode = false;
    bool m_newestFirst = false;
    bool m_showSettings = false;
    CalendarService *m_calendar = nullptr;
    ContactsService *m_contacts = nullptr;
    DeletionController *m_deletion = nullptr;
    PeerSync *m_sync = nullptr;
    std::unique_ptr<LocalWriter> m_writer;
    std::optional<Clock::TimerId> m_timer;
    QString m_databaseSignature;
    TimePoint m_lastRead = ReferenceTime::distantPast;
    bool m_preparingDrafts = false;
    qint64 m_dataGeneration = 0;
    QHash<QString, PreparedDraft> m_preparedDrafts;
    bool m_storeReady = true;
    bool m_keyPending = false;   // the first request has not answered yet
    QSet<QString> m_awaitingKey;
    QSet<QString> m_unsaved;   // writes owed: held back for want of the key, or failed
    QHash<QString, QString> m_saveFailures;   // file -> why its last write failed
    std::optional<Clock::TimerId> m_saveRetry;
    qint64 m_saveRetryDelayMs = saveRetryFirstMs;
    QSet<QString> m_userChanges;   // files changed by the user since they were last written
    // The inbox whose write failed, kept while the sample inbox is shown.
    std::optional<InboxSnapshot> m_inboxAside;
    std::optional<Clock::TimerId> m_storeCheck;
    bool m_syncStartPending = false;
    bool m_checkingChanges = false;
};
