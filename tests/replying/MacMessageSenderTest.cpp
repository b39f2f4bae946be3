/*
 * Checks how a reply reaches the platform's message composer and how the outcome comes back. The
 * sender tests drive a MacMessageSender against a fake composer whose mode picks the outcome, let
 * the event loop run, then compare the sender's state, the fake's recorded hand-offs and the
 * results collected by a Recorder. The composer tests check the text of the sms: URL and then put
 * a script in place of xdg-mime on PATH, which makes the timing of the handler query controllable.
 * The PATH change is process-wide, so it is undone at the end of each case.
 */
#include "replying/MacMessageSender.h"

#include "platform/SmsUrlMessageComposer.h"
#include "support/FakeMessageComposer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Mode = FakeMessageComposer::Mode;
using Kind = MessageReviewResult::Kind;

// Runs the events already pending and returns without waiting, so a report that needs the event
// loop can arrive before the expectations.
void settle() { QCoreApplication::processEvents(); }

struct Recorder {
    QList<MessageReviewResult> results;
    // The returned callback holds a pointer to this Recorder, so the Recorder must stay alive and
    // in place until the last report has come in.
    MacMessageSender::Completion completion()
    {
        return [this](const MessageReviewResult &r) { results.append(r); };
    }
};

TEST(MacMessageSender, NothingHappensForBlankTextNoRecipientsOrWhileSending)
{
    FakeMessageComposer composer;
    composer.mode = Mode::NeverReports;
    MacMessageSender sender(composer);
    Recorder recorder;

    sender.send({"+15551234567"}, " \n\t \n", recorder.completion());
    sender.send({}, "Hi", recorder.completion());
    // The count of zero shows that blank text and an empty recipient list are turned away before
    // the composer is even asked whether it is available.
    EXPECT_EQ(composer.availabilityChecks, 0);
    EXPECT_FALSE(sender.sending());

    sender.send({"+15551234567"}, "Hi", recorder.completion());
    EXPECT_TRUE(sender.sending());
    sender.send({"+15551234567"}, "Second", recorder.completion());
    settle();
    ASSERT_EQ(composer.handOffs.size(), 1);
    EXPECT_EQ(composer.handOffs[0].text, "Hi");
    EXPECT_TRUE(sender.sending());   // no time limit: it waits for the report
    EXPECT_TRUE(recorder.results.isEmpty());
    EXPECT_FALSE(sender.error());
}

TEST(MacMessageSender, EachOutcomeOfAHandOff)
{
    struct Case {
        const char *name;
        Mode mode;
        // Empty means the completion must not run and nothing may reach the composer; the error is
        // then the sign of the outcome.
        std::optional<MessageReviewResult> reported;
        std::optional<QString> error;
    };
    const QString failed = "The reply was not handed over: The phone is not connected.";
    const Case cases[] = {
        {"unavailable", Mode::Unavailable, std::nullopt, MacMessageSender::unavailableSentence},
        {"handed over", Mode::Succeeds, MessageReviewResult::submitted(), std::nullopt},
        {"failed", Mode::Fails, MessageReviewResult::failed(failed), failed},
        {"reported twice", Mode::ReportsTwice, MessageReviewResult::submitted(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMessageComposer composer;
        composer.mode = c.mode;
        MacMessageSender sender(composer);
        Recorder recorder;
        sender.send({"+15551234567", "ana@example.com"}, "  See you at 5\n", recorder.completion());
        settle();
        // A second pass gives a repeated report the chance to arrive, so the count of one below
        // shows that it was ignored.
        settle();
        EXPECT_FALSE(sender.sending());
        EXPECT_EQ(sender.error(), c.error);
        if (c.reported) {
            ASSERT_EQ(recorder.results.size(), 1);
            EXPECT_EQ(recorder.results[0], *c.reported);
            ASSERT_EQ(composer.handOffs.size(), 1);
            EXPECT_EQ(composer.handOffs[0].text, "  See you at 5\n");   // as typed, not trimmed
            EXPECT_EQ(composer.handOffs[0].recipients, (QStringList{"+15551234567", "ana@example.com"}));
        } else {
            EXPECT_TRUE(recorder.results.isEmpty());
            EXPECT_TRUE(composer.handOffs.isEmpty());
        }
    }
}

TEST(MacMessageSender, ANewHandOffClearsTheErrorAndALateReportOfTheOldOneIsDropped)
{
    FakeMessageComposer composer;
    composer.mode = Mode::Unavailable;
    MacMessageSender sender(composer);
    Recorder first;
    sender.send({"a@example.com"}, "Hi", first.completion());
    ASSERT_TRUE(sender.error());

    composer.mode = Mode::NeverReports;
    sender.send({"a@example.com"}, "Hi", first.completion());
    EXPECT_FALSE(sender.error());
    composer.reportPending({false, "lost"});
    // This recorder also served the unavailable attempt above, so one result means that attempt
    // did not call its completion.
    ASSERT_EQ(first.results.size(), 1);
    EXPECT_EQ(first.results[0].kind, Kind::failed);

    // A completion that starts the next hand-off keeps its own callback.
    Recorder second;
    composer.mode = Mode::Succeeds;
    // The inner send runs inside the first completion. The sender must have stopped sending and
    // let go of the old callback by then; otherwise "Two" would be ignored like a send in progress
    // and second would stay empty.
    sender.send({"a@example.com"}, "One", [&](const MessageReviewResult &) {
        sender.send({"a@example.com"}, "Two", second.completion());
    });
    settle();
    settle();
    EXPECT_EQ(second.results, (QList<MessageReviewResult>{MessageReviewResult::submitted()}));
}

TEST(SmsUrlMessageComposer, RecipientsAndBodyArePercentEncoded)
{
    const QUrl url = SmsUrlMessageComposer::smsUrl({"+1 (555) 123-4567", "ana@example.com", "x,y?body=evil&z"},
                                                   "Tea & cake? 50% off\nline two, ünïcode 🎉");
    EXPECT_EQ(url.scheme(), "sms");
    const QByteArray encoded = url.toEncoded();
    const QByteArray recipients = encoded.mid(4, encoded.indexOf('?') - 4);
    // A bare comma separates recipients, while one inside a recipient becomes %2C; otherwise "x,y"
    // would read as two.
    EXPECT_EQ(recipients, "+1%20%28555%29%20123-4567,ana@example.com,x%2Cy%3Fbody%3Devil%26z");
    EXPECT_EQ(encoded.count('?'), 1);
    EXPECT_EQ(encoded.count('&'), 0);
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Tea & cake? 50% off\nline two, ünïcode 🎉");
}

// The desktop's handler is asked through xdg-mime on the thread pool: while the query
// runs nothing waits for it, and its answer counts once it is in.
TEST(SmsUrlMessageComposer, TheHandlerQueryNeverHoldsTheCaller)
{
    struct Case {
        const char *what;
        const char *handler;   // what the query prints
        bool available;
    } cases[] = {{"a phone-link app", "phonelink.desktop", true}, {"no handler", "", false}};
    const QByteArray path = qgetenv("PATH");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tools;
        // The script loops until this file exists, so the test decides when the query answers.
        const QString release = tools.filePath("release");
        QFile script(tools.filePath("xdg-mime"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\necho '%2'\n")
                         .arg(release, QString::fromLatin1(c.handler))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script's directory goes first so that it wins over an installed xdg-mime; the old
        // PATH stays behind it because the script needs sleep.
        qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);

        // The query answers 300 ms from now: a caller that waited for it would see its answer.
        std::thread answer([release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QFile(release).open(QIODevice::WriteOnly);
        });
        SmsUrlMessageComposer composer;
        EXPECT_FALSE(composer.canCompose("Hi")) << "the caller waited for the query";
        answer.join();
        if (c.available)
            EXPECT_TRUE(QTest::qWaitFor([&] { return composer.canCompose("Hi"); }, 5000));
        else
            EXPECT_FALSE(QTest::qWaitFor([&] { return composer.canCompose("Hi"); }, 500));
        qputenv("PATH", path);
        // Lets the pool finish before tools is destroyed and takes the script with it.
        QThreadPool::globalInstance()->waitForDone(5000);
    }
}

} // namespace
