/*
 * Builds a fake application with a small inbox and a calendar for the batch reply tests. SetUp
 * clears stored settings before it makes the model, then publishes the inbox. Inbox changes made
 * through arrive go through show, which waits until the model has assessed them, so a test reads a
 * settled state.
 */
#pragma once

#include "core/AppModel.h"
#include "replying/BatchReplyDraft.h"
#include "replying/CalendarService.h"
#include "support/FakeAppEnvironment.h"
#include "support/QtPrinters.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A small inbox for the batch review: three people who wait for an answer (Ben asks for
// a plan), one conversation the user answered last, and a calendar with full access.
class BatchReplyFixture : public ::testing::Test {
protected:
    // In seconds, so now() - 30 * minute is half an hour ago.
    static constexpr double minute = 60;

    void SetUp() override
    {
        // Clears leftovers of earlier tests, which could otherwise change the calendar setup made
        // below.
        QSettings().clear();
        QSettings(QStringLiteral("Wendlow"), QStringLiteral("Tavrune")).remove(CalendarService::settingsKey);
        env.events->status = EventStore::Authorization::FullAccess;
        env.events->addCalendar(QStringLiteral("home"));
        env.events->defaultCalendarID = QStringLiteral("home");
        model = std::make_unique<AppModel>(env.make());
        inbox = {
            person("a", "Ana", "Can you send me the notes from Tuesday?"),
            person("b", "Ben", "Are you free for coffee next week?"),
            person("c", "Cy", "Could you confirm the address for Saturday?"),
            Conversation("d", "Dee", {"+15550000004"},
                         {Message("d1", "Thanks for the help", now() - 30 * minute, false, true, "+15550000004"),
                          Message("d2", "Any time!", now() - 20 * minute, true, true, QString())}),
        };
        show(inbox);
    }

    TimePoint now() const { return env.clock.now(); }

    // Maps the first letter of a non-empty id to the last digit: "a" gives +15550000001, "d" gives
    // +15550000004.
    static QString handle(const QString &id) { return QStringLiteral("+1555000000") + QString::number(id[0].unicode() - 'a' + 1); }

    Conversation person(const QString &id, const QString &name, const QString &text, double ageMinutes = 10) const
    {
        return Conversation(id, name, {handle(id)},
                            {Message(id + "1", text, now() - ageMinutes * minute, false, true, handle(id))});
    }

    // Publishes the inbox and waits for its assessments.
    void show(const QList<Conversation> &conversations)
    {
        QSignalSpy assessed(model.get(), &AppModel::assessmentsChanged);
        model->setSnapshot(InboxSnapshot(conversations, {}, now()));
        // Read after publishing. The wait ends only when a signal has come and no newer pass has
        // replaced this one.
        const qint64 pass = model->assessmentGeneration();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assessed.isEmpty() && model->assessmentGeneration() == pass; }, 5000));
    }

    // A new incoming message in conversation `id`.
    void arrive(const QString &id, const QString &text = QStringLiteral("One more thing"))
    {
        // Edits a copy and publishes it whole; an unknown id changes nothing but still publishes.
        QList<Conversation> next = model->snapshot().conversations;
        for (Conversation &c : next)
            if (c.id == id)
                c = Conversation(c.id, c.name, c.participants,
                                 c.messages + QList<Message>{Message(id + "new", text, now(), false, false,
                                                                     c.participants.first())});
        show(next);
    }

    const Conversation &conversation(const QString &id) const
    {
        for (const Conversation &c : model->snapshot().conversations)
            if (c.id == id)
                return c;
        // Gives the returned reference something lasting to point at when the id is unknown.
        static const Conversation none;
        return none;
    }

    // Stores a draft for `id` as the conversation screen would.
    void storeDraft(const QString &id, const QString &text, bool edited, std::optional<QList<TimeSlot>> proposals = {})
    {
        // Leaving proposals out stores no list at all, which differs from storing an empty one.
        auto record = BatchReplyDraft::from(conversation(id), text);
        ASSERT_TRUE(record);
        model->saveDraft(*record, edited, std::move(proposals));
    }

    // Declared before model, so the model made from it is destroyed first.
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    QList<Conversation> inbox;
};
