/*
 * Joins the real driver to a simulated Messages window, an in-memory store and a virtual clock,
 * and turns the driver's asynchronous calls into plain return values. remove(), probe() and
 * readiness() go through run(), which starts the operation and moves the clock until the answer
 * arrives. An empty answer means that no objection was raised; a text is the reason for stopping.
 * The refusal texts that the tests expect are kept here as well.
 */
#pragma once

#include "deletion/AccessibilityDeletionDriver.h"
#include "support/InMemoryMessagesStore.h"
#include "support/QtPrinters.h"
#include "support/SimulatedMessagesApp.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

// The real driver over the simulated Messages window, on a virtual clock.
class AccessibilityDriverFixture : public ::testing::Test {
public:
    using Answer = std::optional<QString>;

    // The order of these members matters: the initializers below use the members above them, and
    // destruction runs in reverse, so the driver goes before the store and the clock.
    VirtualClock clock;
    InMemoryMessagesStore store{&clock};
    std::shared_ptr<SimulatedMessagesApp> messages = std::make_shared<SimulatedMessagesApp>(store);
    std::unique_ptr<AccessibilityDeletionDriver> driver =
        std::make_unique<AccessibilityDeletionDriver>(messages, &clock);
    QList<Answer> checkpointAnswers = {};   // popped one per checkpoint call; empty: go on
    int checkpointCalls = 0;
    qint64 elapsedMs = 0;                   // virtual time the last operation took

    // A one-to-one chat in the database and its sidebar row, in sidebar order.
    void conversation(const QString &handle, const QString &description = {})
    {
        // Chat and row are linked by the handle alone. active() builds the same "chat-" id again,
        // so the two must stay alike.
        store.addChat(QStringLiteral("chat-") + handle, {handle});
        messages->addConversation(handle, description);
    }

    int active(const QString &handle) { return int(store.chat(QStringLiteral("chat-") + handle).active.size()); }

    // Runs one operation to its answer, letting virtual time pass.
    Answer run(const std::function<void(MacDeletionDriver::Done)> &operation, qint64 limitMs = 600000)
    {
        bool finished = false;
        Answer answer;
        const qint64 start = clock.monotonicMs();
        operation([&](Answer a) {
            finished = true;
            answer = std::move(a);
        });
        // An operation that answers during the call skips the loop and takes 0 ms. Otherwise time
        // moves in steps of 10 ms, so elapsedMs is rounded up to the next step: an answer at 655
        // ms would read as 660.
        for (qint64 t = 0; !finished && t < limitMs; t += 10)
            clock.advance(10);
        EXPECT_TRUE(finished) << "the driver never answered";
        elapsedMs = clock.monotonicMs() - start;
        return answer;
    }

    MacDeletionDriver::Checkpoint checkpoint()
    {
        // The answers are read when the checkpoint is called, not when it is made, so a test may
        // still change them in between. A refusal counts as a call too.
        return [this](MacDeletionDriver::Done done) {
            ++checkpointCalls;
            if (checkpointAnswers.isEmpty())
                return done(std::nullopt);
            done(checkpointAnswers.takeFirst());
        };
    }

    Answer remove(const QString &handle)
    {
        return run([&](MacDeletionDriver::Done done) { driver->deleteConversation(handle, checkpoint(), done); });
    }
    Answer probe(const QString &handle)
    {
        return run([&](MacDeletionDriver::Done done) { driver->probe(handle, done); });
    }
    Answer readiness()
    {
        return run([&](MacDeletionDriver::Done done) { driver->checkReadiness(done); });
    }
};

namespace DriverText {
// The tests compare these with the driver's answers as whole strings, so a change of wording in
// the driver needs the same change here.
inline const QString sidebarTransition =
    QStringLiteral("Messages did not restore its conversation sidebar. Close any open dialog and try again.");
inline const QString refused =
    QStringLiteral("Recently Deleted or a permanent-deletion control is open. Tavrune will not act in this view.");
inline const QString severalLists = QStringLiteral(
    "Open the main Messages window with its conversation sidebar visible, then try again. Tavrune could not identify "
    "a single conversation list.");
inline const QString lostFocus =
    QStringLiteral("Messages lost focus. Deletion stopped so your other work is not affected.");
inline const QString notFound =
    QStringLiteral("The exact conversation was not found in the Messages sidebar. No deletion was attempted.");
inline const QString noExactMatch = QStringLiteral(
    "Messages did not expose one exact number/email match. Saved contact names and ambiguous rows must be deleted "
    "manually.");
inline const QString selectionChanged = QStringLiteral("The selected conversation changed or could not be verified.");
inline const QString controlRefused =
    QStringLiteral("Messages did not accept the expected control. Nothing else will be clicked.");
inline const QString noScrollControl =
    QStringLiteral("Messages does not expose the sidebar scrolling control needed to reveal this conversation.");
// Contains a real ellipsis character and not three dots, which matters in an exact comparison.
inline const QString noDeleteAction =
    QStringLiteral("This Messages version does not expose a verified Delete… conversation action.");
}
