#pragma once

#include "core/Clock.h"
#include "deletion/DeletionCommand.h"
#include "deletion/DeletionPlan.h"
#include "deletion/DeletionReceipt.h"
#include "deletion/DeletionResponse.h"
#include "deletion/MacDeletionEngine.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The screens' one front of the deletion engine: holds the plan under review, the
// receipt of the current or last batch (kept on disk across restarts), a busy flag and
// the last failure text; merges every receipt it receives by fixed ordering rules and
// asks for the batch's status every 2 seconds while it runs. Main thread only.
//
// The operations never fail towards the caller: outcomes reach the user through
// error() and the receipt's item details. Each asynchronous operation calls its `done`
// when it is over (at once when it returns early), unless the controller went first.
class DeletionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<DeletionPlan> plan READ plan NOTIFY planChanged)
    Q_PROPERTY(std::optional<DeletionReceipt> receipt READ receipt NOTIFY receiptChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    struct Failure {
        QString message;
    };
    using RemoteReply = std::function<void(std::variant<DeletionResponse, Failure>)>;
    using Done = std::function<void()>;

    // Where the last receipt is kept: the bytes of one receipt's JSON, or "null".
    struct ReceiptFile {
        std::function<std::optional<QByteArray>()> load;   // none: missing or unreadable
        std::function<bool(const QByteArray &)> save;       // false: not saved
        // The sealed "deletion-receipt.enc" of the secure store.
        static ReceiptFile secureStore();
    };

    static inline const QString fileName = QStringLiteral("deletion-receipt.enc");
    static constexpr qint64 pollIntervalMs = 2000;
    static const QString unusablePlanText;
    static const QString placeholderNotSavedText;
    static const QString commitRefusedText;
    static const QString noRecordText;

    // Created with its own engine (default dependencies when none given); loads
    // "deletion-receipt.enc". Polling does not start here, also for an active receipt.
    explicit DeletionController(std::unique_ptr<MacDeletionEngine> engine = nullptr, Clock *clock = nullptr,
                                QObject *parent = nullptr);
    DeletionController(std::unique_ptr<MacDeletionEngine> engine, Clock *clock, ReceiptFile file,
                       QObject *parent = nullptr);
    ~DeletionController() override;

    const std::optional<DeletionPlan> &plan() const { return m_plan; }
    const std::optional<DeletionReceipt> &receipt() const { return m_receipt; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    MacDeletionEngine *engine() const { return m_engine.get(); }
    // Whether a status poll is held.
    bool isPolling() const { return m_poll != nullptr; }

    // The phone's route for the same commands; nothing on this computer calls it.
    std::function<void(const DeletionCommand &, RemoteReply)> remote;
    // Called after an accepted receipt finished a batch.
    std::function<void()> onFinished;

    // Asks the engine for a plan; ignored while busy or while a batch is active.
    void prepare(const QList<DeletionCandidate> &candidates, Done done = {});
    // Commits the current plan after storing its placeholder receipt; ignored while busy or
    // while a batch is active.
    void confirm(Done done = {});
    // Asks the engine for the current receipt's status.
    void refresh(Done done = {});
    // Asks the engine to stop the current receipt's remaining items.
    void cancel(Done done = {});
    // Applies the receipt of an answer the engine gave to a phone's command.
    void observe(const DeletionResponse &response);
    // Drops pending reviews and marks a running batch cancelled; fields stay.
    void stop();
    // Reads "deletion-receipt.enc" again when no receipt is shown: at start the file may
    // not have opened because the keyring was locked.
    void loadStoredReceipt();

    // The only way a receipt from the engine replaces the current one.
    void apply(const DeletionReceipt &receipt);
    // Polls the status every 2 seconds while the receipt is active.
    void startPolling();

signals:
    void planChanged();
    void receiptChanged();
    void busyChanged();
    void errorChanged();

private:
    struct Poll;

    void setPlan(std::optional<DeletionPlan> plan);
    void setReceipt(std::optional<DeletionReceipt> receipt);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    void loadReceipt();
    void saveReceipt(const std::optional<DeletionReceipt> &receipt, bool *saved = nullptr);
    void afterCommit(const DeletionResponse &response, const Done &done);
    void pollTick(const std::shared_ptr<Poll> &poll);
    void endPoll();
    // Sends a command about the shown receipt; onAnswer runs only while that receipt is still shown.
    void askAboutReceipt(DeletionCommand (*command)(QString),
                         std::function<void(const DeletionResponse &)> onAnswer, Done done);

    std::unique_ptr<MacDeletionEngine> m_engine;
    Clock *m_clock;
    ReceiptFile m_file;

    std::optional<DeletionPlan> m_plan;
    std::optional<DeletionReceipt> m_receipt;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::shared_ptr<Poll> m_poll;
};
