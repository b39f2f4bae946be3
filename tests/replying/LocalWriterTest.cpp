/*
 * Checks how LocalWriter chooses between a model's answer and the rule-based text from Drafts. A
 * request first needs a message to answer, then an available model, and the answer must then pass
 * the writer's checks; when the model is missing, fails or is rejected, the template takes over.
 * The delay apology is kept apart from the model: it is taken off before a restyle and put back on
 * the result. Most tests run draftNow on a fake model with queued answers, and the last two send
 * real HTTP requests to a local server, with the address passed through QSettings.
 */
#include "ReplyFixtures.h"

#include "replying/Drafts.h"
#include "replying/LocalWriter.h"
#include "replying/ReplyContext.h"
#include "platform/LocalChatCompletionsModel.h"
#include "support/FakeChatServer.h"
#include "support/FakeLanguageModel.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ReplyFixtures;

namespace {

// Set before main() runs, so delayApology() must not depend on globals of another source file,
// whose order of construction is not fixed.
const QString apologyBlock = Drafts::delayApology() + "\n\n";
// Expected both when the fake model is switched off and when the configured address is refused.
const QString unavailableLabel = QString::fromUtf8(
    "Starter drafts \u00B7 set localModelURL to a model server on this computer for personalized writing");

// The writer sees later changes to the model, such as setAvailable(), so it works on this very
// object. Members are built in the order declared, which is why model and clock must stay above
// writer. The clock starts at base, the moment from which message ages are measured.
class LocalWriterTest : public ::testing::Test {
protected:
    FakeLanguageModel model;
    VirtualClock clock{base};
    LocalWriter writer{model, clock};

    // Runs the whole path on the calling thread, so queued answers and the request list can be
    // checked straight after. With no existing text it writes a new draft; with one, even an empty
    // one, it restyles that text.
    LocalWriter::Result write(const Conversation &c, const QString &tone = "Natural",
                              const std::optional<QString> &existing = std::nullopt,
                              const std::optional<QString> &target = std::nullopt)
    {
        return writer.draftNow(c, AttentionState::Reply, tone, existing, target);
    }
};

} // namespace

// The check for something to answer comes before the availability check and before any restyle.
// All combinations of model on or off, with or without a draft, and with an implied or explicit
// target "b" give the same error, and the model is not asked.
TEST_F(LocalWriterTest, NothingToAnswerFailsBeforeAnyModelWork)
{
    const Conversation c = chat({incoming("a", "How are you?", base - 60), mine("b", "Good!", base)});
    for (bool available : {true, false}) {
        model.setAvailable(available);
        for (const auto &existing : {std::optional<QString>(), std::optional<QString>("Hi")}) {
            const auto latest = write(c, "Natural", existing);
            EXPECT_EQ(latest.error, LocalWriter::DraftError::AlreadyAnswered);
            EXPECT_EQ(write(c, "Natural", existing, QStringLiteral("b")).error, LocalWriter::DraftError::AlreadyAnswered);
        }
    }
    EXPECT_TRUE(model.requests().isEmpty());
    EXPECT_EQ(LocalWriter::description(LocalWriter::DraftError::AlreadyAnswered),
              "You sent the latest message. No unanswered incoming message is available to draft against.");
}

// Availability may change while the writer lives, so neither the flag nor the label may be
// remembered from an earlier call.
TEST_F(LocalWriterTest, AvailabilityIsReadEachTime)
{
    model.setAvailable(true);
    EXPECT_TRUE(writer.isAvailable());
    EXPECT_EQ(writer.statusLabel(), QString::fromUtf8("Local model server \u00B7 on this computer"));
    model.setAvailable(false);
    EXPECT_FALSE(writer.isAvailable());
    EXPECT_EQ(writer.statusLabel(), unavailableLabel);
}

// Eight days is past the seven-day limit, so the template carries the apology. The second call has
// an existing draft, so the tone rules are applied to that text instead of a template being
// written.
TEST_F(LocalWriterTest, UnavailableModelGivesTheTemplateWithOneApology)
{
    model.setAvailable(false);
    const auto result = write(single("Can you send the file?", 8 * 86400));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text, apologyBlock + "Thanks for asking. Let me give that some thought.");
    EXPECT_EQ(write(single("Hi"), "Warm", QStringLiteral("Sounds good")).text, "Thanks for reaching out! Sounds good");
    EXPECT_TRUE(model.requests().isEmpty());
}

// The model's lead-in line and the quotation marks around its answer are removed before use. The
// apology is added afterwards by the writer, because the message is eight days old; the model's
// own text has none.
TEST_F(LocalWriterTest, AsksWithTheFixedInstructionsAndKeepsACleanAnswer)
{
    const Conversation c = single("We just got back from the coast", 8 * 86400);
    model.enqueueAnswer("Here's a draft:\n\n\"Welcome back! How was the drive?\"");
    const auto result = write(c, "Natural and brief");
    EXPECT_EQ(result.text, apologyBlock + "Welcome back! How was the drive?");

    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].temperature, 0.1);
    EXPECT_EQ(requests[0].instructions, ReplyContext::sessionInstructions());
    // The prompt must be exactly what ReplyContext builds for the same conversation and tone, so
    // the writer may add nothing of its own to it.
    EXPECT_EQ(requests[0].prompt, ReplyContext::prompt(c, "Natural and brief").value());
}

// An answer may not promise something or name a time that the conversation does not support, and
// it must do more than acknowledge. Nobody mentioned a time in "Can you send the file?", so
// "around 5pm" is dropped.
TEST_F(LocalWriterTest, RejectedOrFailedAnswersFallBackToTheTemplate)
{
    const Conversation c = single("Can you send the file?");
    const struct { const char *name; std::optional<QString> answer; } cases[] = {
        {"model error", std::nullopt},
        {"invented commitment", QStringLiteral("Sure, I'll check and get back to you")},
        {"invented time", QStringLiteral("Sure, around 5pm")},
        {"bare acknowledgement", QStringLiteral("Thanks for letting me know!")},
        {"empty", QStringLiteral("  ")},
    };
    // Each pass queues one outcome and uses it up, so the cases do not affect one another.
    for (const auto &k : cases) {
        if (k.answer)
            model.enqueueAnswer(*k.answer);
        else
            model.enqueueFailure();
        EXPECT_EQ(write(c).text, "Thanks for asking. Let me give that some thought.") << k.name;
    }
    // Five cases and five requests: a failed or rejected answer is not followed by a second try.
    EXPECT_EQ(model.requests().size(), qsizetype(std::size(cases)));
}

// A restyle must keep the meaning of the user's draft. If the request is not allowed or the answer
// is not accepted, the template tone is applied to the body alone and the apology block goes back
// in front, so the Warm opening lands after the apology.
TEST_F(LocalWriterTest, RestyleFallsBackToTheTemplateToneOnTheBody)
{
    const Conversation c = single("Does Friday still work for you?");
    // The draft's own weekday is not in an event the other person named: no model request.
    const auto checked = write(c, "Warm", apologyBlock + "Sure, Friday works.");
    EXPECT_EQ(checked.text, apologyBlock + "Thanks for reaching out! Sure, Friday works.");
    EXPECT_TRUE(model.requests().isEmpty());

    // QString() here is a present but empty draft, not a missing one, so this is a restyle and the
    // result stays empty instead of becoming a new reply.
    EXPECT_EQ(write(c, "Warm", QString()).text, "") << "an empty body fails the check";
    EXPECT_TRUE(model.requests().isEmpty());

    model.enqueueAnswer("Sounds good to me ");
    EXPECT_EQ(write(c, "Warm", QStringLiteral(" Sounds good to me")).text, "Thanks for reaching out! Sounds good to me")
        << "the model changed nothing";
    model.enqueueFailure();
    EXPECT_EQ(write(c, "Brief", QStringLiteral("I would like to say yes")).text, "I'd like to say yes");
    // Bringing snacks is not in the user's draft, so the answer is refused as a new promise and
    // the tone rules restyle "Yes, sounds good" instead.
    model.enqueueAnswer("Yes! I'll bring snacks.");
    EXPECT_EQ(write(c, "Warm", apologyBlock + "Yes, sounds good").text,
              apologyBlock + "Thanks for reaching out! Yes, sounds good");
    model.enqueueAnswer("Thanks so much, yes, that sounds good!");
    EXPECT_EQ(write(c, "Warm", apologyBlock + "Yes, sounds good").text,
              apologyBlock + "Thanks so much, yes, that sounds good!");
    // Only the four calls with a queued outcome reached the model; the weekday draft and the empty
    // draft stopped before it.
    EXPECT_EQ(model.requests().size(), 4);
    EXPECT_TRUE(model.requests().last().prompt.contains("<existing_draft>\nYes, sounds good\n</existing_draft>"))
        << "the apology block is not sent for restyling";
}

// For a prayer request, the model's answer must keep the shape of the template. The first answer
// lacks the thank-you sentence and is replaced. The second adds "and his health" and is kept, so
// "and" alone is no reason to refuse; "and then call you" is refused because it adds another
// promise.
TEST_F(LocalWriterTest, PrayerTargetNeedsThePrayerForm)
{
    const Conversation c = single("Please pray for my dad");
    const QString templateReply = "Thank you for sharing that with me. I will pray for your dad. How is your dad doing?";
    model.enqueueAnswer("I will pray for your dad. How is he doing?");
    EXPECT_EQ(write(c).text, templateReply);

    const QString modelReply = "Thank you for sharing that with me. I will pray for your dad and his health. How is your dad feeling?";
    model.enqueueAnswer(modelReply);
    EXPECT_EQ(write(c).text, modelReply);

    model.enqueueAnswer("Thank you for sharing that with me. I will pray for your dad and then call you. How is your dad?");
    EXPECT_EQ(write(c).text, templateReply) << "a second promise chained onto the prayer";
}

// draft() does the same work as draftNow() but returns a future. The fake model notes which thread
// called it, and the check at the end relies on that note.
TEST_F(LocalWriterTest, DraftRunsOffTheMainThread)
{
    model.enqueueAnswer("Welcome back! How was it?");
    QFuture<LocalWriter::Result> future = writer.draft(single("We just got back"), AttentionState::Reply, "Natural");
    // Awaited through the event loop, as the screens do: waitForFinished() and result() may
    // run a task the pool has not started yet on the waiting thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    EXPECT_EQ(future.result().text, "Welcome back! How was it?");
    ASSERT_EQ(model.requests().size(), 1);
    EXPECT_FALSE(model.requests()[0].onMainThread);
}

// Uses the real model class, which takes its address from the stored settings. The setting is
// written after the model is built, so the test also shows that a later change is picked up.
TEST(LocalWriterWithLocalServer, GetsItsReplyFromALoopbackServerOnly)
{
    QSettings defaults("Wendlow", "Tavrune");
    FakeChatServer server;
    server.respondWith(200, FakeChatServer::completion("Welcome back! How was the drive?"));
    LocalChatCompletionsModel model;
    VirtualClock clock{base};
    LocalWriter writer(model, clock);
    const Conversation c = single("We just got back from the coast");

    defaults.setValue("localModelURL", server.baseUrl());
    // Availability is polled with the event loop running, since the server in this process can
    // only answer while events are handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.isAvailable(); }, 5000));
    // result() blocks the thread that calls it, so the call is handed over as a function to run
    // while the server is kept going.
    const auto result = runWhileServing([&] { return writer.draft(c, AttentionState::Reply, "Natural").result(); });
    EXPECT_EQ(result.text, "Welcome back! How was the drive?");
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_EQ(body.value("temperature").toDouble(), 0.1);
    EXPECT_EQ(body.value("messages").toArray()[0].toObject().value("content").toString(),
              ReplyContext::sessionInstructions());

    // Another host is refused: the writer falls back to the template and nothing is sent.
    defaults.setValue("localModelURL", "http://example.com:" + QString::number(server.port()));
    // The port is still the live server's, so only the host differs. This is checked with no
    // waiting: the earlier "available" must not outlast the change of setting.
    EXPECT_FALSE(writer.isAvailable());
    EXPECT_EQ(writer.statusLabel(), unavailableLabel);
    const auto fallback = runWhileServing([&] { return writer.draft(c, AttentionState::Reply, "Natural").result(); });
    EXPECT_EQ(fallback.text, "Thanks for letting me know.");
    EXPECT_EQ(server.requests().size(), 1);
    defaults.remove("localModelURL");
}

// A server that keeps sending a little at a time never looks silent, so the model needs a limit on
// the whole request. When it passes, the writer treats it like any other failure and gives the
// template.
TEST(LocalWriterWithLocalServer, ADrippingServerGivesTheTemplateWhenTheDeadlinePasses)
{
    QSettings defaults("Wendlow", "Tavrune");
    FakeChatServer server;
    server.drip(50);
    LocalChatCompletionsModel model(400);
    VirtualClock clock{base};
    LocalWriter writer(model, clock);
    defaults.setValue("localModelURL", server.baseUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer.isAvailable(); }, 5000));
    // The limit here is far above the 400 given to the model, so a draft that never ends shows up
    // as an empty result instead of hanging the test run.
    const auto result = runWhileServingAtMost(10000, [&] {
        return writer.draft(single("We just got back from the coast"), AttentionState::Reply, "Natural").result();
    });
    ASSERT_TRUE(result) << "the draft is still being written";
    EXPECT_EQ(result->text, "Thanks for letting me know.");
    // The one request shows that the server was really asked, so the template did not come from a
    // refused address.
    EXPECT_EQ(server.requests().size(), 1);
    // QSettings outlives the process, so the address is removed to keep it from reaching later
    // tests or runs.
    defaults.remove("localModelURL");
}
