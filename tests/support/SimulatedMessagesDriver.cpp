/*
 * Plays a deletion as a chain of callbacks: the onDelete hook, the checks that can fail early, the
 * checkpoint, and then the move in the database. Nothing is moved unless the checkpoint's answer
 * carries no refusal text.
 */
#include "support/SimulatedMessagesDriver.h"

SimulatedMessagesDriver::SimulatedMessagesDriver(SimulatedMessagesDatabase &database, Clock &clock)
    : m_database(database), m_clock(clock)
{
}

void SimulatedMessagesDriver::checkReadiness(Done done)
{
    if (!trusted)
        return done(notTrustedText);
    done(running ? std::nullopt : std::optional<QString>(notRunningText));
}

void SimulatedMessagesDriver::probe(const QString &, Done done)
{
    done(running ? std::nullopt : std::optional<QString>(notRunningText));
}

void SimulatedMessagesDriver::deleteConversation(const QString &handle, Checkpoint checkpoint, Done done)
{
    deletions.append(handle);
    if (auto hook = onDelete)   // a copy: the hook may replace itself
        hook(handle);
    // Checked after the hook, so onDelete can close Messages or set a failure for this very
    // deletion.
    if (!running)
        return done(notRunningText);
    if (failBeforeCheckpoint)
        return done(*failBeforeCheckpoint);
    checkpoint([this, handle, done](std::optional<QString> refused) {
        checkpointAnswers.append(refused);
        if (refused)
            return done(refused);   // passed on unchanged, nothing deleted
        if (!deleteDoesNothing) {
            if (moveDelayMs > 0)
                m_clock.schedule(moveDelayMs, &m_context, [this, handle] { move(handle); });
            else
                move(handle);
        }
        // Does not wait for a delayed move: with moveDelayMs at 500, done runs now and the
        // database changes 500 ms later on the clock. An empty failAfterMove reports success.
        done(failAfterMove);
    });
}

void SimulatedMessagesDriver::move(const QString &handle) { m_database.moveToRecentlyDeleted(handle); }
