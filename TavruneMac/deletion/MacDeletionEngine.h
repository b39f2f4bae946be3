#pragma once

#include "core/Clock.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionJournalStore.h"
#include "deletion/DeletionResponse.h"
#include "deletion/DeletionStoreReader.h"
#include "deletion/MacDeletionDriver.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

// The Mac's one authority over conversation deletion: reviews a selection into a plan,
// runs an accepted plan item by item with a journal of every change, and answers
// questions about batches. Main thread only. A batch is never resumed.
class MacDeletionEngine : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(DeletionResponse)>;
    // Runs a blocking job off the main thread.
    using Background = std::function<void(std::function<void()> job)>;

    static constexpr double planLifetimeSeconds = 120;
    static constexpr int maxPreviews = 20;
    static constexpr int verificationReads = 10;
    static constexpr qint64 verificationPauseMs = 300;

    // What the engine works with; each one left out is the application's own.
    struct Dependencies {
        std::shared_ptr<DeletionStoreReader> reader;   // none: the Messages database reader
        std::shared_ptr<DeletionJournalStore> journal; // none: the sealed "deletion-journal.enc"
        std::unique_ptr<MacDeletionDriver> driver;     // none: this platform's driver; kept for life
        Clock *clock = nullptr;                        // none: the system clock
        Background background;                         // none: the global thread pool
    };

    // Loads the journal and closes the batches a restart interrupted.
    explicit MacDeletionEngine(Dependencies dependencies, QObject *parent = nullptr);
    // With the application's own reader, journal, driver, clock and thread pool.
    explicit MacDeletionEngine(QObject *parent = nullptr);
    ~MacDeletionEngine() override;

    // Executes one command; every refusal is an answer with an error text. The reply
    // comes on the main thread, at once or after the database was read.
    void handle(const DeletionCommand &command, Reply reply);
    // Drops pending reviews and marks the running batch cancelled.
    void cancelAll();

    // What the engine holds, for its controller.
    const std::optional<QString> &storageFailure() const { return m_storageFailure; }
    const std::optional<QString> &activePlan() const { return m_active; }
    // Whether this computer has a Messages application to delete from, as its driver finds.
    bool hasMessages() const { return m_driver->hasMessages(); }

private:
    struct Run;
    struct ReadOutcome {
        std::optional<DeletionStoreIdentity> identity;
        std::optional<QString> error;
    };
    using ReadDone = std::function<void(ReadOutcome)>;

    void load();
    std::optional<QString> saveJournal();

    void prepare(const QList<DeletionCandidate> &candidates, Reply reply);
    void finishPrepare(const QString &token, const std::optional<QList<DeletionPlanItem>> &items,
                       const QString &error, const Reply &reply);
    void clearPreparing(const QString &token);
    DeletionResponse commit(const QString &id);
    DeletionResponse status(const QString &id) const;
    DeletionResponse cancel(const QString &id);

    void run(const DeletionPlan &plan);
    void runFrom(const std::shared_ptr<Run> &run);
    void nextItem(const std::shared_ptr<Run> &run);
    void afterRead(const std::shared_ptr<Run> &run, const ReadOutcome &read);
    void afterDriver(const std::shared_ptr<Run> &run, const std::optional<QString> &failure);
    void itemFailure(const std::shared_ptr<Run> &run, const QString &text);
    void endRun(const std::shared_ptr<Run> &run);
    std::optional<QString> update(const QString &planID, const QString &itemID, DeletionItemState state,
                                  const QString &detail);

    void readIdentity(const QString &chatID, ReadDone done, std::function<void()> ifGone = {});
    void checkpoint(const QString &planID, const QString &chatID, const DeletionStoreIdentity &reviewed,
                    MacDeletionDriver::Done done);
    void verifyRemoval(const DeletionStoreIdentity &reviewed, ReadDone done);
    void verifyAttempt(const DeletionStoreIdentity &reviewed, int attempts, ReadDone done);

    QHash<QString, DeletionPlan> m_previews;
    QHash<QString, DeletionReceipt> m_receipts;
    std::optional<QString> m_preparing;
    std::optional<QString> m_active;
    QSet<QString> m_cancelled;
    std::optional<QString> m_storageFailure;
    std::unique_ptr<MacDeletionDriver> m_driver;

    std::shared_ptr<DeletionStoreReader> m_reader;
    std::shared_ptr<DeletionJournalStore> m_journal;
    Clock *m_clock;
    Background m_background;
};
