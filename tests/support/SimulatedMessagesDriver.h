#pragma once

#include "core/Clock.h"
#include "deletion/MacDeletionDriver.h"
#include "support/SimulatedMessagesDatabase.h"

#include <QObject>
#include <QStringList>

// The Messages application as the deletion engine sees it: deleting a conversation
// calls the checkpoint once and then moves the chat's messages into Recently Deleted
// of a test database. Fault switches give the ways a real deletion goes wrong.
class SimulatedMessagesDriver final : public MacDeletionDriver {
public:
    SimulatedMessagesDriver(SimulatedMessagesDatabase &database, Clock &clock);

    bool hasMessages() const override { return true; }
    bool isTrusted() const override { return trusted; }
    void requestAccess() override { ++accessRequests; }
    void checkReadiness(Done done) override;
    void probe(const QString &handle, Done done) override;
    void deleteConversation(const QString &handle, Checkpoint checkpoint, Done done) override;

    bool trusted = true;
    bool running = true;                      // Messages is open
    bool deleteDoesNothing = false;           // returns normally, the database never changes
    qint64 moveDelayMs = 0;                   // the move shows up this late after the return
    std::optional<QString> failAfterMove;     // moves, then fails with this text
    std::optional<QString> failBeforeCheckpoint;
    std::function<void(const QString &handle)> onDelete;   // at the start of every deletion

    QStringList deletions;                    // handles, one per deleteConversation call
    QList<std::optional<QString>> checkpointAnswers;
    int accessRequests = 0;

private:
    void move(const QString &handle);

    SimulatedMessagesDatabase &m_database;
    Clock &m_clock;
    QObject m_context;
};
