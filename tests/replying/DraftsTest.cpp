/*
 * Pins the exact text that Drafts produces by fixed rules, with no language model involved. Age is
 * the distance in seconds between a message's time and the "now" passed in, so no clock is read
 * here. The tests go from single steps (apology, trimming, prayer subject, tone) to templateReply,
 * which picks a message to answer, finds the reply for it and puts the apology in front when that
 * message is old enough. Expected strings are compared whole, so a changed comma or apostrophe in
 * a reply fails here.
 */
#include "ReplyFixtures.h"

#include "replying/Drafts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace ReplyFixtures;

namespace {
// Seven days in seconds (7 * 86400), the age at which the apology starts. It is a double, so week
// - 1 and week - 3600 are ages just below the limit.
const double week = 604800;
// The apology as it stands in a finished draft: the sentence, a blank line, then the body. A
// function rather than a constant, so delayApology() first runs inside a test.
QString apologyBlock() { return Drafts::delayApology() + "\n\n"; }
}

// The limit is inclusive: an age of exactly 604800 seconds gets the apology, while 604799 does
// not. Applying it again must change nothing, because a draft can pass through this step more than
// once.
TEST(DraftsApology, OpensAReplyToAWeekOldMessageExactlyOnce)
{
    EXPECT_EQ(Drafts::delayApology(),
              QString::fromUtf8("Please forgive my delay. It\u2019s been a really back-to-back season, but I wanted to "
                                "make sure I got back to you."));
    // The age here is 604800 - 3600 = 601200 seconds, an hour short of the limit, so the draft
    // comes back as it was.
    EXPECT_EQ(Drafts::applyingDelayApology("Hi", base - (week - 3600), base), "Hi") << "6 days 23 hours";
    EXPECT_EQ(Drafts::applyingDelayApology("Hi", base - week, base), apologyBlock() + "Hi");
    EXPECT_EQ(Drafts::applyingDelayApology(apologyBlock() + "Hi", base - week, base), apologyBlock() + "Hi");
    // The first pass trims " Hi " and puts the apology block in front; the second finds the block
    // already there and adds none. The times 0 and week show that only their difference counts.
    const QString twice = Drafts::applyingDelayApology(Drafts::applyingDelayApology(" Hi ", 0, week), 0, week);
    EXPECT_EQ(twice, apologyBlock() + "Hi");
    // A draft holding nothing but the apology has no body left to introduce, so the result is
    // empty rather than a lone apology.
    EXPECT_EQ(Drafts::applyingDelayApology(Drafts::delayApology(), base - week, base), "");

    // The same limit seen through templateReply: the contextual reply is found first from the text
    // "Okay", and the age of that message decides whether the block goes in front.
    EXPECT_EQ(Drafts::templateReply(single("Okay", week), AttentionState::Reply, std::nullopt, base),
              apologyBlock() + "Thanks for letting me know.");
    EXPECT_EQ(Drafts::templateReply(single("Okay", week - 1), AttentionState::Reply, std::nullopt, base),
              "Thanks for letting me know.");
}

// Trimming must follow Qt's idea of white space, which leaves U+FEFF out. A trim that also took
// U+FEFF would change the user's text. The last check covers an opening whose final space is
// followed by a combining accent: the two form one visible character, so cutting between them is
// not allowed and the opening stays.
TEST(DraftsText, ALeadingUFEFFSurvivesEveryTrim)
{
    const QString bom(QChar(0xFEFF));
    // The space in front is what should be trimmed; the U+FEFF right behind it is where trimming
    // must stop.
    const QString draft = " " + bom + "ok";
    EXPECT_EQ(Drafts::applyingTone(draft, "Natural"), bom + "ok");
    EXPECT_EQ(Drafts::applyingTone(draft, "Warm"), "Thanks for reaching out! " + bom + "ok");
    EXPECT_EQ(Drafts::applyingTone(bom, "Natural"), bom) << "U+FEFF is no white space";
    EXPECT_EQ(Drafts::applyingDelayApology(draft + "\n", 0, week), apologyBlock() + bom + "ok");
    const std::optional<QString> subject = Drafts::prayerSubject("Please pray for " + bom + "Sam");
    ASSERT_TRUE(subject);
    EXPECT_EQ(*subject, bom + "Sam");
    // The opening is removed only as whole characters.
    EXPECT_EQ(Drafts::applyingTone(QString::fromUtf16(u"Thanks for reaching out! \u0301ok"), "Natural"),
              QString::fromUtf16(u"Thanks for reaching out! \u0301ok"));
}

// Without an explicit target, a conversation that ends with the user's own message has nothing to
// answer and gives an empty draft. Naming "b", also the user's own, gives the same. Naming "a"
// answers that older incoming message even though a reply already follows it.
TEST(DraftsTemplate, EmptyWithoutAReplyTargetAndFollowsAnExplicitTarget)
{
    const Conversation c = chat({incoming("a", "Thank you!", base - 60), mine("b", "Anytime", base)});
    EXPECT_EQ(Drafts::templateReply(c, AttentionState::Reply, std::nullopt, base), "");
    EXPECT_EQ(Drafts::templateReply(c, AttentionState::Reply, QStringLiteral("b"), base), "");
    EXPECT_EQ(Drafts::templateReply(c, AttentionState::Reply, QStringLiteral("a"), base), "You\u2019re welcome!");
}

TEST(DraftsContextualReply, FirstMatchingRule)
{
    const struct { const char *text; const char *reply; } cases[] = {
        {"Thank you!", "You\u2019re welcome!"},
        {"thanks.", "You\u2019re welcome!"},
        {"Thank you so much!!", "You\u2019re welcome!"},
        {"Made it home safe!", "Glad you made it home!"},
        {"Running late!", "Thanks for letting me know. What time do you think you\u2019ll get here?"},
        {"I\u2019m running late", "Thanks for letting me know. What time do you think you\u2019ll get here?"},
        {"I'm running late, sorry", "Thanks for letting me know."},
        {"I got the job!", "Congratulations on the new job! When do you start?"},
        {"Want to grab coffee next week?", "What day did you have in mind for coffee?"},
        {"Are you free to catch up?", "I'd like to find a time. What days tend to work best for you?"},
        {"Thanks for the photos", "You\u2019re welcome!"},
        {"Can you send the file?", "Thanks for asking. Let me give that some thought."},
        {"The package arrived", "Thanks for letting me know."},
    };
    for (const auto &k : cases) {
        const Conversation c = single(QString::fromUtf8(k.text));
        EXPECT_EQ(Drafts::contextualReply(c.messages.first(), c), QString::fromUtf8(k.reply)) << k.text;
    }
}

// A prayer reply has three parts: a fixed thank-you, what will be prayed for, and a follow-up
// question. For "my mom, she broke her ankle" the second part turns "my" into "your", and the
// question combines the person (mom) with the injury (ankle). When no subject can be lifted out,
// the second part falls back to wider wording, as in "about what you shared" for the knee that is
// not healing.
TEST(DraftsPrayerReply, WorkedExamples)
{
    const struct { const char *request; const char *reply; } cases[] = {
        {"Please pray for my mom, she broke her ankle",
         "Thank you for sharing that with me. I will pray for your mom, she broke her ankle. How is your mom doing with "
         "the ankle injury?"},
        {"Prayers for my dad's surgery on Friday please",
         "Thank you for sharing that with me. I will pray for your dad's surgery on Friday please. How is your dad doing?"},
        {"Don't pray for me, just pray for my sister",
         "Thank you for sharing that with me. I will pray for your sister. How is your sister doing?"},
        {"Pray for me", "Thank you for sharing that with me. I will pray for you. How are you holding up?"},
        {"Please pray, my knee is not healing",
         "Thank you for sharing that with me. I will pray about what you shared. How are things going for you now?"},
        {"Please pray for healing, I sprained my wrist",
         "Thank you for sharing that with me. I will pray for your wrist to heal. How is your wrist doing now?"},
        {"Can you pray, my brother broke his leg",
         "Thank you for sharing that with me. I will pray for a smooth recovery. How is your brother doing with the leg "
         "injury?"},
        {"Please pray for healing and good health, she injured her knee",
         "Thank you for sharing that with me. I will pray for healing and good health. How is recovery from the knee "
         "injury going?"},
        {"Please pray, surgery monday",
         "Thank you for sharing that with me. I will pray for the surgery on Monday. How are you holding up?"},
        {"Please pray for our team, big interview today",
         "Thank you for sharing that with me. I will pray for your team, big interview today. How are you feeling about "
         "the interview?"},
        {"Please pray for safe travels",
         "Thank you for sharing that with me. I will pray for safe travels. How are things going with that?"},
    };
    // Each follows the user's own question, so every answer is an open request (the dad's surgery
    // names no request phrase of its own).
    for (const auto &k : cases) {
        // The target must be the last message, after the user's question, since it is the question
        // before it that marks the text as an answer.
        const Conversation c = chat({mine("ask", "How can I pray for you this week?", base - 120),
                                     incoming("t", QString::fromUtf8(k.request), base)});
        EXPECT_EQ(Drafts::contextualReply(c.messages.last(), c), QString::fromUtf8(k.reply)) << k.request;
    }

    // A request that is an earlier message does not make the newer one a prayer target.
    const Conversation later =
        chat({incoming("r", "Please pray for my dad", base - 60), incoming("t", "The dog is fine now", base)});
    EXPECT_EQ(Drafts::contextualReply(later.messages.last(), later), "Thanks for letting me know.");
}

// prayerSubject returns the words after the request, turned to face the sender: "our kids and me"
// becomes "your kids and you". It gives no value when the subject is only "me" or "us", when
// nothing follows "for", or when the subject is too long. A refusal in its own sentence is skipped
// and the next sentence used, but a refusal in the same sentence as a request yields none,
// although the full reply above still names the sister.
TEST(DraftsPrayerSubject, SecondPersonOrNone)
{
    const struct { const char *request; std::optional<QString> subject; } cases[] = {
        {"Please pray for my mom, she broke her ankle", QStringLiteral("your mom, she broke her ankle")},
        {"Hi. For our kids and me!", QStringLiteral("your kids and you")},
        {"Don't pray for me, just pray for my sister", std::nullopt},
        {"No need to pray for us. Pray for my aunt", QStringLiteral("your aunt")},
        {"Pray for me", std::nullopt},
        {"pray for US", std::nullopt},
        {"Please pray for my knee, I'm hoping it heals", std::nullopt},
        {"please pray for", std::nullopt},
        {"Pray for a b c d e f g h i2 j k l m n o p q", std::nullopt},  // 17 words
        {"Pray for a b c d e f g h i2 j k l m n o p", QStringLiteral("a b c d e f g h i2 j k l m n o p")},
    };
    for (const auto &k : cases)
        EXPECT_EQ(Drafts::prayerSubject(k.request), k.subject) << k.request;

    // The length limit counts the subject alone, without "pray for ": 110 characters pass and 111
    // do not. The rows above fix the word limit the same way, with 16 words accepted and 17
    // refused.
    const QString longSubject(111, u'x');
    EXPECT_EQ(Drafts::prayerSubject("pray for " + longSubject), std::nullopt);
    EXPECT_EQ(Drafts::prayerSubject("pray for " + longSubject.left(110)), longSubject.left(110));
}

// Tones match by their whole name. "Natural and brief" contains two known names but gets neither
// treatment: the draft is trimmed and keeps its opening. Warm adds the opening only if it is
// missing, Natural takes it off, Brief shortens phrases whatever their case, and "Politely
// decline" replaces the draft altogether. A blank draft stays empty under Warm instead of becoming
// a bare opening.
TEST(DraftsTone, RestylesByExactTone)
{
    const struct { const char *draft; const char *tone; const char *result; } cases[] = {
        {"  Sounds good.  ", "Warm", "Thanks for reaching out! Sounds good."},
        {"Thanks for reaching out! Sounds good.", "Warm", "Thanks for reaching out! Sounds good."},
        {"just wanted to let you know that I would like to come. I WOULD LIKE TO stay.", "Brief",
         "I'd like to come. I'd like to stay."},
        {"Thanks for reaching out! Sounds good.", "Natural", "Sounds good."},
        {"Sure, see you", "Politely decline",
         "Thanks for thinking of me. I'll have to pass, but I appreciate the invitation."},
        {" Thanks for reaching out! Sounds good. ", "Natural and brief", "Thanks for reaching out! Sounds good."},
        {"  \n ", "Warm", ""},
    };
    for (const auto &k : cases)
        EXPECT_EQ(Drafts::applyingTone(k.draft, k.tone), k.result) << k.draft << " / " << k.tone;
}

// Scheduling, Promised and Waiting have their own sentence; the four states in the loop share one.
// The Scheduling sentence is also the contextual reply to "Are you free to catch up?", so a change
// of wording touches both tests.
TEST(DraftsStarter, PerState)
{
    EXPECT_EQ(Drafts::starter(AttentionState::Scheduling), "I'd like to find a time. What days tend to work best for you?");
    EXPECT_EQ(Drafts::starter(AttentionState::Promised), "I haven't forgotten about this. Let me follow up with you.");
    EXPECT_EQ(Drafts::starter(AttentionState::Waiting), "Just checking in on this when you have a chance.");
    for (AttentionState s : {AttentionState::Reply, AttentionState::Informational, AttentionState::Handled,
                             AttentionState::Snoozed})
        EXPECT_EQ(Drafts::starter(s), "Thanks for reaching out. Let me get back to you on this.");
}
