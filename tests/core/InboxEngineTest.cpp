/*
 * Exercises the engine that sorts conversations into attention states, from the bottom up: phrase
 * matching first, then the text tests built on it, topics, the prayer scan and automated senders,
 * and finally the full assessment that combines them. Most tests are tables of named cases whose
 * conversations come from short lists of lines, turned into dated messages by two helpers. The
 * current time is passed in as a constant, so verdicts do not depend on the clock. Two tests
 * change the process-wide locale and time zone and must put them back for whatever runs next.
 */
#include "core/InboxEngine.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <optional>

using namespace InboxEngine;

namespace {

constexpr TimePoint kNow = 788918400.0;   // 2026-01-01 00:00 UTC

// One message in shorthand. The read flag defaults to true because an unread incoming message can
// by itself lead to a Reply verdict, which would hide the rule a case is meant to show.
struct Line {
    bool fromMe;
    QString text;
    TimePoint age = 0;   // seconds before kNow; 0 means "in list order, a minute apart"
    bool read = true;
};

// Messages a minute apart in the given order unless a line gives its own age.
QList<Message> messages(const QList<Line> &lines)
{
    QList<Message> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        // Without an age, the last line lands one minute before kNow and earlier lines a minute
        // further back each: three lines get 180, 120 and 60 seconds. Dates therefore rise in list
        // order, and a line cannot ask for an age of exactly 0, as that value selects this
        // default.
        const TimePoint date = l.age != 0 ? kNow - l.age : kNow - 60.0 * double(lines.size() - i);
        // The id is the position in the list, so an expected "m1" in the tables means the second
        // line. Own messages have no sender; incoming ones carry the handle of the first
        // participant that conversation() creates.
        out.append(Message(QStringLiteral("m%1").arg(i), l.text, date, l.fromMe, l.read,
                           l.fromMe ? QString() : QStringLiteral("+15551230000")));
    }
    return out;
}

// One participant makes a direct chat and two make a group, which the engine judges by a different
// rule. The participant count does not affect the messages, which all come from the first handle
// when incoming.
Conversation conversation(const QList<Line> &lines, int participants = 1)
{
    QStringList handles;
    for (int i = 0; i < participants; ++i)
        handles.append(QStringLiteral("+1555123000%1").arg(i));
    return Conversation(QStringLiteral("chat"), QStringLiteral("Someone"), handles, messages(lines));
}

// Shared by two tests. The manual-state test also uses it to recognise the cases in which the
// engine fell back to its own group rule.
const QString kGroupReason = QStringLiteral("Group conversation \u2014 review before assigning yourself a reply.");

} // namespace

TEST(InboxEngineWholePhrase, NeighboursDecideAfterLowerCasing)
{
    struct Case {
        const char16_t *text;
        bool expected;
    };
    // A match counts only when the characters on both sides are neither letters nor numbers of any
    // kind; symbols, punctuation and combining marks are accepted. In "coffeecake or coffee" the
    // first match is refused because "c" follows, and the search goes on to the second. The rows
    // outside the BMP need the whole surrogate pair to be read, since half of one does not tell a
    // letter from an emoji. For U+0130 the neighbour after lower-casing is the combining dot, not
    // the "i".
    const Case cases[] = {
        {u"coffeehouse", false},
        {u"coffee2go", false},
        {u"coffee?", true},
        {u"#coffee", true},
        {u"(coffee)", true},
        {u"coffee\u2615", true},               // emoji: a symbol
        {u"coffeecake or coffee", true},       // a rejected first occurrence hides nothing
        {u"COFFEE time", true},
        {u"\u00e9coffee", false},             // non-ASCII letter before
        {u"coffee\u00e9", false},             // and after
        {u"caf\u00e9 coffee", true},
        {u"\u65e5\u672ccoffee", false},       // other letter (CJK)
        {u"\U0001D400coffee", false},         // letter outside the BMP (surrogate pair)
        {u"\U0001F600coffee\U0001F600", true},  // emoji outside the BMP
        {u"coffee\u0663", false},             // Arabic-Indic digit
        {u"\u216Bcoffee", false},             // Roman numeral: a letter number
        {u"\u00B2coffee", false},             // superscript two: another number
        {u"coffee\u0301", true},              // combining mark accepts
        {u"\u0130coffee", true},              // full lower-casing: i + combining dot above
        {u"", false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(containsAnyPhrase(text, {QStringLiteral("coffee")}), c.expected) << text.toStdString();
        // The same rows run through a public text test, which shows that it uses the same boundary
        // rule with its own phrase list. This works only while no row contains another scheduling
        // phrase where false is expected.
        EXPECT_EQ(isSchedulingText(text), c.expected) << text.toStdString();
    }
}

TEST(InboxEngineWholePhrase, LiteralSearchWithoutFolding)
{
    // The phrase comes first and the text second here, the reverse of containsAnyPhrase. Swapping
    // them still compiles, as both are strings.
    EXPECT_TRUE(containsWholePhrase(u"can you", u"so can you?"));
    EXPECT_FALSE(containsWholePhrase(u"can you", u"CAN YOU"));
    // Lower-casing is the work of containsAnyPhrase, which is why "CAN YOU" matches here but not
    // in the line above. Phrase lists must therefore be written in lower case.
    EXPECT_TRUE(containsAnyPhrase(u"CAN YOU", requestPhrases));
    EXPECT_FALSE(containsWholePhrase(u"", u"anything"));
    EXPECT_FALSE(containsWholePhrase(u"x", u""));
    EXPECT_FALSE(containsWholePhrase(u"caf\u00e9", u"cafe"));   // no diacritic folding
    // At index 0 an "a" follows the match and at index 1 an "a" precedes it, so only the match at
    // index 4 counts. A search that skipped too far after a refusal could miss it.
    EXPECT_TRUE(containsWholePhrase(u"aa", u"aaa aa"));
    // An empty phrase must never match; otherwise a single blank entry in a list would make every
    // text match.
    EXPECT_FALSE(containsAnyPhrase(u"anything", {QString()}));
}

TEST(InboxEnginePhraseTests, Table)
{
    enum Test { Request, Scheduling, Promise, Acknowledgement, PrayerAsk };
    struct Case {
        Test test;
        const char16_t *text;
        bool expected;
    };
    // An acknowledgement has to be the entire text once white space and punctuation are trimmed
    // from both ends: "Thanks!!" shrinks to "thanks" and passes, while "okay thanks" fails
    // although both words pass alone. The other tests look for a phrase anywhere in the text, so
    // "PLEASE CONFIRM by noon" passes, but still by whole phrases, which is why "Canyou" and
    // "lunchbox" do not.
    const Case cases[] = {
        {Request, u"?", true},
        {Request, u"Could you?", true},
        {Request, u"Let me know", true},
        {Request, u"PLEASE CONFIRM by noon", true},
        {Request, u"Canyou", false},
        {Request, u"See you soon", false},
        {Scheduling, u"Are you free Friday", true},
        {Scheduling, u"call tomorrow", true},
        {Scheduling, u"I scheduled it", false},
        {Scheduling, u"lunchbox", false},
        {Promise, u"I\u2019ll send it tonight", true},
        {Promise, u"i'll get back to you", true},
        {Promise, u"Let me check.", true},
        {Promise, u"Ill send it", false},
        {Promise, u"I\u2019ll sendit", false},
        {Acknowledgement, u"Okay.", true},
        {Acknowledgement, u"Thanks!!", true},
        {Acknowledgement, u"  thanks \n", true},
        {Acknowledgement, u"\nOK\n", true},
        {Acknowledgement, u"\u201cSounds good\u201d", true},   // curly quotes are punctuation
        {Acknowledgement, u"\u00a0Sure\u2026", true},          // no-break space, ellipsis
        {Acknowledgement, u"okay thanks", false},
        {Acknowledgement, u"thanks so much", false},
        {Acknowledgement, u"Sounds good \u2014 see you then", false},
        {Acknowledgement, u"Thanks \U0001F64F", false},        // an emoji is a symbol, not trimmed
        {Acknowledgement, u"", false},
        {PrayerAsk, u"How can I pray for you this week?", true},
        {PrayerAsk, u"HOW CAN WE BE PRAYING?", true},
        {PrayerAsk, u"Any prayer requests?", true},
        {PrayerAsk, u"How can I help?", false},
        {PrayerAsk, u"how can i prayyy", false},               // contains "pray", but not the whole phrase
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // A new Test value needs its own case in the switch. Without one, got stays false and rows
        // that expect false would pass without calling anything.
        bool got = false;
        switch (c.test) {
        case Request: got = isRequestText(text); break;
        case Scheduling: got = isSchedulingText(text); break;
        case Promise: got = isPromiseText(text); break;
        case Acknowledgement: got = isAcknowledgement(text); break;
        case PrayerAsk: got = isPrayerAsk(text); break;
        }
        // The kind is printed as its position in the enum, from 0 for Request to 4 for PrayerAsk.
        EXPECT_EQ(got, c.expected) << int(c.test) << ": " << text.toStdString();
    }
    // Only the promise and automated tests read a typographic apostrophe as a plain one.
    EXPECT_FALSE(containsAnyPhrase(u"I\u2019ll check", promisePhrases));
    // Going through promisePhrases directly shows where the apostrophe is converted: the list
    // holds the plain form, and isPromiseText has to replace the curly one before it searches.
    EXPECT_TRUE(containsAnyPhrase(u"I'll check", promisePhrases));
}

TEST(InboxEngineTopics, RowOrderOnceEachAndFallback)
{
    struct Case {
        const char *text;
        QStringList expected;
    };
    // The order of the result is that of the engine's topic table, not of the text: "WORK dinner
    // with the kids" names work first, yet "Getting together" comes out ahead of "Work". The
    // fallback "Everyday" appears only when nothing else matches, as in "homework and momentum",
    // where "work" is merely part of a longer word.
    const Case cases[] = {
        {"Meeting about the project", {"Work"}},
        {"Family trip this weekend", {"Family", "Travel", "Plans"}},
        {"WORK dinner with the kids", {"Getting together", "Work", "Family"}},
        {"Flight to the airport, hotel after", {"Travel"}},
        {"", {"Everyday"}},
        {"I move freely", {"Everyday"}},
        {"I'm free", {"Plans"}},
        {"homework and momentum", {"Everyday"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(topics(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(InboxEnginePrayerScan, Table)
{
    const QString ask = QStringLiteral("How can I pray for you this week?");
    struct Case {
        const char *name;
        QList<Line> lines;
        int expected;   // index of the found message, -1 for none
    };
    // The scan walks the messages in order with two pieces of state: whether a question from the
    // user is open, and the request found so far. In the first case "Thanks!" leaves the question
    // open, so the interview message at index 2 is taken as the answer. Once an answer is taken
    // the question is used up, so "Also my cat" does not replace "Surgery Monday". An explicit
    // "pray for" request needs no question, and a later one replaces an earlier one.
    const Case cases[] = {
        {"a thanks keeps the question open", {{true, ask}, {false, "Thanks!"}, {false, "My interview on Friday"}}, 2},
        {"a decline closes it", {{true, ask}, {false, "No thanks, all good"}, {false, "Thanks"}}, -1},
        {"explicit request without a question", {{false, "Please pray for my mom"}}, 0},
        {"no request phrase", {{false, "I will pray for you"}}, -1},
        {"the later of two requests", {{false, "Please pray for my dad"}, {false, "Pray for me tomorrow"}}, 1},
        {"a blank message keeps the question", {{true, ask}, {false, "  \n "}, {false, "Job interview"}}, 2},
        {"the user's next message clears the question",
         {{true, ask}, {false, "Thanks"}, {true, "See you Sunday"}, {false, "Exams all week"}},
         -1},
        {"a later message does not clear the request",
         {{true, ask}, {false, "Surgery Monday"}, {false, "No requests otherwise"}, {false, "Thanks"}},
         1},
        {"an explicit request in an acknowledgement-only answer is kept",
         {{true, ask}, {false, "Please pray for me!"}}, 1},
        {"an answer is found only once", {{true, ask}, {false, "Surgery Monday"}, {false, "Also my cat"}}, 1},
        {"the user's own request is never found", {{true, "Please pray for me"}}, -1},
    };
    for (const Case &c : cases) {
        // The list is kept so that the expected index can be turned into an id; the scan returns a
        // message, not a position.
        const QList<Message> list = messages(c.lines);
        const std::optional<Message> found = openPrayerRequest(list);
        if (c.expected < 0) {
            EXPECT_FALSE(found) << c.name;
        } else {
            // ASSERT is needed because the next line dereferences the optional. A failure here
            // ends the whole test, so the cases after it do not run.
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->id, list[c.expected].id) << c.name;
        }
    }
    // No messages means no request, and the scan must not touch a first or last element.
    EXPECT_FALSE(openPrayerRequest({}));
}

TEST(InboxEngineAutomated, Table)
{
    const QString verification = QStringLiteral("Your verification code is 123456");
    struct Case {
        const char *name;
        Conversation conversation;
        std::optional<QString> expected;
    };
    // Two messages at one date: the latest is the first of them in list order.
    Conversation tie(QStringLiteral("t"), QString(), {QStringLiteral("+15551230000")},
                     {Message("a", verification, kNow, false, true, QString()),
                      Message("b", "hello", kNow, false, true, QString())});
    // A sender counts as automated only in a direct chat where the user has never written, and
    // only by the text of the latest message. That is why the same verification text gives no
    // reason once "hi" from the user comes before it, in a group, or when "thanks" follows it. In
    // the last row "reply stop" is there as letters, but "stopped" carries on the word, so it is
    // no match.
    const Case cases[] = {
        {"verification", conversation({{false, verification}}), verificationReason},
        {"unsubscribe tried first", conversation({{false, "Reply STOP to opt out. Msg & data rates may apply."}}),
         unsubscribeReason},
        {"typographic apostrophe", conversation({{false, "Don\u2019t share it. Your one-time code: 8812"}}),
         verificationReason},
        {"text stop", conversation({{false, "Text STOP to unsubscribe"}}), unsubscribeReason},
        {"the user once replied", conversation({{true, "hi"}, {false, verification}}), std::nullopt},
        {"group", conversation({{false, verification}}, 2), std::nullopt},
        {"only the latest message counts", conversation({{false, verification}, {false, "thanks"}}), std::nullopt},
        {"latest of equal dates is the first", tie, verificationReason},
        {"no messages", conversation({}), std::nullopt},
        {"whole phrase only", conversation({{false, "Reply stopped working"}}), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(automatedReason(c.conversation), c.expected) << c.name;
}

TEST(InboxEngineAssess, RulesInOrder)
{
    struct Case {
        const char *name;
        Conversation conversation;
        AttentionState state;
        QString reason;
        std::optional<QString> evidence;
        bool uncertain;
    };
    // The reasons are written out here instead of being taken from the engine, so changing the
    // wording shown to the user also means changing it here.
    const QString rNoRequest = QStringLiteral("No clear unanswered request detected.");
    const QString rInvite = QStringLiteral("A possible invitation is waiting for a time or response.");
    const QString rQuestion = QStringLiteral("They asked a question or made a request after your last reply.");
    const QString rAck = QStringLiteral("Your acknowledgement may not have resolved this request.");
    const QString rSent = QStringLiteral("You sent the latest message.");
    const QString rPromise = QStringLiteral("You offered to follow up. Check whether it is complete.");

    // The promise plus twelve notes makes thirteen messages, which puts m0 just outside the last
    // twelve and leaves m12 as the latest. With eleven notes the promise would still be seen.
    QList<Line> oldPromise = {{true, "I'll send the form"}};
    for (int i = 0; i < 12; ++i)
        oldPromise.append({false, QStringLiteral("note %1").arg(i)});

    // Where several rules fit one conversation, the row shows which is tried first. With a dinner
    // invitation at m1 and a call request at m2, the invitation wins although it is older, so the
    // whole stretch since the user's reply is searched for invitations before requests. That
    // stretch starts strictly after the reply: an incoming question sharing its date, both 120
    // seconds before kNow, is left out. A promise comes before either, unless a later message of
    // the user reports it done.
    const Case cases[] = {
        {"empty", conversation({}), AttentionState::Informational,
         QStringLiteral("No readable text in this conversation."), std::nullopt, false},
        {"group", conversation({{false, "Can you come?"}, {false, "hey"}}, 2), AttentionState::Informational,
         kGroupReason, "m1", true},
        {"automated", conversation({{false, "Reply STOP to opt out"}}), AttentionState::Informational,
         unsubscribeReason, "m0", true},
        {"read, nothing asks", conversation({{false, "hello"}, {false, "nice day"}}), AttentionState::Informational,
         rNoRequest, "m1", false},
        {"unread", conversation({{false, "hello"}, {false, "nice day", 0, false}}), AttentionState::Reply,
         QStringLiteral("Unread in this computer\u2019s synced Messages data; check whether a reply is needed."), "m1",
         true},
        {"scheduling before request", conversation({{true, "hi"}, {false, "Are you free for coffee Friday?"}}),
         AttentionState::Scheduling, rInvite, "m1", true},
        {"newer invitation wins",
         conversation({{true, "hi"}, {false, "Could you call me?"}, {false, "Dinner tomorrow?"}}),
         AttentionState::Scheduling, rInvite, "m2", true},
        {"invitation anywhere since the reply comes first",
         conversation({{true, "hi"}, {false, "Dinner tomorrow"}, {false, "Could you call me?"}}),
         AttentionState::Scheduling, rInvite, "m1", true},
        {"older request", conversation({{true, "hi"}, {false, "Could you call me?"}, {false, "ok"}}),
         AttentionState::Reply, rQuestion, "m1", false},
        {"messages before the user's reply do not count",
         conversation({{false, "Can you help?"}, {true, "hi"}, {false, "ok"}}), AttentionState::Informational,
         rNoRequest, "m2", false},
        {"incoming at the very time of the reply does not count",
         conversation({{true, "hi", 120}, {false, "Can you help?", 120}, {false, "ok", 60}}),
         AttentionState::Informational, rNoRequest, "m2", false},
        {"acknowledgement after a request", conversation({{false, "Can you send the file?"}, {true, "Thanks!"}}),
         AttentionState::Reply, rAck, "m0", true},
        {"acknowledgement after an invitation", conversation({{false, "Lunch next week?"}, {true, "Thanks!"}}),
         AttentionState::Scheduling, rAck, "m0", true},
        {"acknowledgement with nothing asked", conversation({{false, "See you"}, {true, "ok"}}),
         AttentionState::Informational, rSent, "m1", false},
        {"not a bare acknowledgement", conversation({{false, "Lunch next week?"}, {true, "Sounds good \u2014 see you then"}}),
         AttentionState::Informational, rSent, "m1", false},
        {"the user's question", conversation({{false, "hey"}, {true, "Want to meet Friday?"}}),
         AttentionState::Waiting, QStringLiteral("Your last message appears to invite a response."), "m1", true},
        {"typographic promise", conversation({{false, "Got the file?"}, {true, "I\u2019ll send it tonight"}}),
         AttentionState::Promised, rPromise, "m1", true},
        {"promise kept", conversation({{false, "Got the file?"}, {true, "I\u2019ll send it tonight"}, {true, "Sent it!"}}),
         AttentionState::Informational, rSent, "m2", false},
        {"completion before the promise does not keep it",
         conversation({{true, "Done"}, {true, "I'll check tomorrow"}, {false, "ok"}}), AttentionState::Promised,
         rPromise, "m1", true},
        {"only the newest promise counts",
         conversation({{true, "I'll book it"}, {true, "Booked it"}, {true, "I'll send the receipt"}}),
         AttentionState::Promised, rPromise, "m2", true},
        {"a promise older than the last 12 is not seen", conversation(oldPromise), AttentionState::Informational,
         rNoRequest, "m12", false},
        {"a promise wins over an incoming question",
         conversation({{true, "Let me check"}, {false, "Can you hurry?"}}), AttentionState::Promised, rPromise, "m0",
         true},
    };
    for (const Case &c : cases) {
        // Passing no manual state leaves the verdict to the automatic rules alone.
        const Assessment a = assess(c.conversation, std::nullopt, kNow);
        EXPECT_EQ(a.state, c.state) << c.name;
        EXPECT_EQ(a.reason, c.reason) << c.name;
        // The evidence is the id of the message the verdict rests on, which need not be the
        // latest: after a bare "Thanks!" at m1 it points back to the question at m0. An empty
        // conversation has none.
        EXPECT_EQ(a.evidenceID, c.evidence) << c.name;
        EXPECT_EQ(a.uncertain, c.uncertain) << c.name;
    }
}

TEST(InboxEngineAssess, SortsMessagesByDateItself)
{
    // Decoded conversations keep their stored order; the engine sorts a copy by date.
    Conversation c;
    // Filling the fields one by one goes around the constructor, which would sort the messages and
    // leave nothing for the engine to prove.
    c.id = QStringLiteral("chat");
    c.participants = {QStringLiteral("+15551230000")};
    c.messages = {Message("late", "Can you call?", kNow - 10, false, true, QString()),
                  Message("early", "hi", kNow - 100, true, true, QString())};
    const Assessment a = assess(c, std::nullopt, kNow);
    // The stored list ends with the user's "hi". If the engine took the last element as the latest
    // message, the question would seem to come before the reply and would not count.
    EXPECT_EQ(a.state, AttentionState::Reply);
    EXPECT_EQ(a.evidenceID, QStringLiteral("late"));
}

TEST(InboxEngineAssess, ManualStateOnlyWhileTheRevisionHolds)
{
    // A group is used because its automatic verdict, Informational with the group reason, is easy
    // to tell from a manual one. Both texts would call for an answer in a direct chat, so a missed
    // group rule would show as well.
    const Conversation group = conversation({{false, "Can you come?"}, {false, "Lunch?"}}, 2);
    const QString current = group.revision();
    // Built from the first message alone, this gives one line where the current revision has two.
    // It stands for a state the user set before "Lunch?" arrived.
    const QString older = Conversation::revisionOf(messages({{false, "Can you come?"}}));
    struct Case {
        const char *name;
        Disposition disposition;
        AttentionState state;
        QString reason;   // empty: the snooze text
    };
    // A manual state holds only while its stored revision equals the current one; a snooze must
    // also end strictly after now. An end at kNow + 3600 is live, while one at exactly kNow has
    // run out and the group rule decides again. A snooze without an end never takes effect.
    const Case cases[] = {
        {"reply wins over the group rule", {"chat", current, AttentionState::Reply, std::nullopt, kNow - 5},
         AttentionState::Reply, QStringLiteral("You set this conversation to needs a reply.")},
        {"handled", {"chat", current, AttentionState::Handled, std::nullopt, kNow - 5}, AttentionState::Handled,
         QStringLiteral("You set this conversation to handled.")},
        {"waiting", {"chat", current, AttentionState::Waiting, std::nullopt, kNow - 5}, AttentionState::Waiting,
         QStringLiteral("You set this conversation to waiting on them.")},
        {"informational", {"chat", current, AttentionState::Informational, std::nullopt, kNow - 5},
         AttentionState::Informational, QStringLiteral("You set this conversation to for your awareness.")},
        {"snooze ending later", {"chat", current, AttentionState::Snoozed, kNow + 3600, kNow - 5},
         AttentionState::Snoozed, QString()},
        {"snooze ending now has run out", {"chat", current, AttentionState::Snoozed, kNow, kNow - 5},
         AttentionState::Informational, kGroupReason},
        {"snooze ended in the past", {"chat", current, AttentionState::Snoozed, kNow - 60, kNow - 5},
         AttentionState::Informational, kGroupReason},
        {"snooze without an end", {"chat", current, AttentionState::Snoozed, std::nullopt, kNow - 5},
         AttentionState::Informational, kGroupReason},
        {"older revision", {"chat", older, AttentionState::Reply, std::nullopt, kNow - 5},
         AttentionState::Informational, kGroupReason},
        {"snooze of an older revision", {"chat", older, AttentionState::Snoozed, kNow + 3600, kNow - 5},
         AttentionState::Informational, kGroupReason},
    };
    for (const Case &c : cases) {
        const Assessment a = assess(group, c.disposition, kNow);
        EXPECT_EQ(a.state, c.state) << c.name;
        // The middle of the snooze text depends on the locale and time zone of the machine, so
        // only its fixed beginning and end are compared here.
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(a.reason.startsWith(QStringLiteral("Set aside until "))) << c.name;
            EXPECT_TRUE(a.reason.endsWith(QLatin1Char('.'))) << c.name;
            EXPECT_FALSE(a.evidenceID) << c.name;
            EXPECT_FALSE(a.uncertain) << c.name;
        } else {
            EXPECT_EQ(a.reason, c.reason) << c.name;
        }
        // Falling back to the group rule must also bring its evidence, the latest message. The
        // manual Informational case has a different reason and is rightly skipped.
        if (c.reason == kGroupReason) {
            EXPECT_EQ(a.evidenceID, QStringLiteral("m1")) << c.name;
        }
    }
}

TEST(InboxEngineAssess, SnoozeTextUsesTheUserLocaleAndZone)
{
    const QLocale savedLocale;
    // createDefault returns a copy that the caller owns. It has to be taken before the next line
    // replaces the default, or the original zone could not be restored.
    std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const Conversation c = conversation({{false, "hello"}});
    // 2025-01-05 20:04 UTC is 3:04 PM in New York.
    const TimePoint until = ReferenceTime::fromUnix(1736107440.0);
    // Judged one hour before the snooze ends, with the conversation's current revision, so the
    // snooze is live and the text is produced. New York is five hours behind UTC in January, which
    // turns 20:04 into 15:04.
    const Assessment a =
        assess(c, Disposition("chat", c.revision(), AttentionState::Snoozed, until, until - 86400), until - 3600);

    // Both defaults belong to the process, not to this test, so they go back before the results
    // are compared.
    QLocale::setDefault(savedLocale);
    // adoptDefault takes ownership; release() gives up the pointer so that the zone is not deleted
    // a second time when savedZone goes out of scope.
    icu::TimeZone::adoptDefault(savedZone.release());

    // The character before PM is U+202F, a narrow no-break space, as ICU's English time format
    // writes it. An ordinary space would look the same on screen and fail.
    EXPECT_EQ(a.reason, QString::fromUtf16(u"Set aside until Jan 5, 2025, 3:04\u202FPM."));
}

TEST(InboxEngineAssess, SnoozeTextTakesTheSystemRulesOfTheUsersZone)
{
    // Mexico City has had no daylight time since late 2022: 15:00 UTC is 9:00 there.
    const QLocale savedLocale;
    std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/Mexico_City"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    const Conversation c = conversation({{false, "hello"}});
    // A July date is what makes the difference visible: with daylight time still in force the
    // clock would show 10:00 instead of 9:00. In winter both sets of rules would agree.
    const TimePoint until = ReferenceTime::fromUnix(1751382000.0);   // 2025-07-01 15:00 UTC
    const Assessment a =
        assess(c, Disposition("chat", c.revision(), AttentionState::Snoozed, until, until - 86400), until - 3600);

    QLocale::setDefault(savedLocale);
    // As in the New York test, ICU takes over the saved zone, and restoring it keeps later tests
    // from running in Mexico City time.
    icu::TimeZone::adoptDefault(savedZone.release());
    EXPECT_EQ(a.reason, QString::fromUtf16(u"Set aside until Jul 1, 2025, 9:00\u202FAM."));
}

TEST(InboxEngineAssess, WithoutAReplyOfMineOnlyMessagesAfterTheDistantPastCount)
{
    // The user's last reply time is the distant past when they never wrote, so a question
    // dated at (or before) it does not count, while one a second later does.
    const struct {
        const char *name;
        TimePoint date;
        AttentionState expected;
    } cases[] = {
        {"at the distant past", ReferenceTime::distantPast, AttentionState::Informational},
        {"before it", ReferenceTime::distantPast - 86400, AttentionState::Informational},
        {"a second after it", ReferenceTime::distantPast + 1, AttentionState::Reply},
    };
    for (const auto &c : cases) {
        // The message is marked as read, so a Reply verdict can come only from its question and
        // not from the unread rule.
        const Conversation conv("chat", "Someone", {"+15551230000"},
                                {Message("m1", "Can you call me?", c.date, false, true, "+15551230000")});
        // The comparison with the last reply time is strict here too: equal dates do not count,
        // and one second later is enough.
        EXPECT_EQ(assess(conv, std::nullopt, kNow).state, c.expected) << c.name;
    }
}

TEST(InboxEngineAssess, PrayerFactsWhicheverRuleDecides)
{
    // The request (m1) arrives 60 s before the latest message.
    const Conversation c = conversation({{true, "How can I pray for you?", 180},
                                         {false, "Surgery on Friday", 120},
                                         {false, "hi", 60}});
    // The date of m1, the answer to the user's question. The cases place the Handled time just
    // before it, exactly at it and after it.
    const TimePoint requestDate = kNow - 120;
    const QString current = c.revision();
    struct Case {
        const char *name;
        std::optional<Disposition> disposition;
        AttentionState state;
        bool open;
    };
    // Handled closes a request when it was set at or after the request's date, even if its
    // revision is out of date and it no longer decides the state: at requestDate the request is
    // closed, at requestDate - 1 it stays open. Waiting does not close it, however late it was
    // set, and neither does a live snooze.
    const Case cases[] = {
        {"no manual state", std::nullopt, AttentionState::Informational, true},
        {"live snooze", Disposition("chat", current, AttentionState::Snoozed, kNow + 600, kNow - 10),
         AttentionState::Snoozed, true},
        {"handled after the request", Disposition("chat", current, AttentionState::Handled, std::nullopt, kNow - 10),
         AttentionState::Handled, false},
        {"handled after the request, older revision",
         Disposition("chat", "old", AttentionState::Handled, std::nullopt, kNow - 10), AttentionState::Informational,
         false},
        {"handled at the very time of the request",
         Disposition("chat", "old", AttentionState::Handled, std::nullopt, requestDate),
         AttentionState::Informational, false},
        {"handled before the request",
         Disposition("chat", "old", AttentionState::Handled, std::nullopt, requestDate - 1),
         AttentionState::Informational, true},
        {"a later state other than handled", Disposition("chat", "old", AttentionState::Waiting, std::nullopt, kNow),
         AttentionState::Informational, true},
    };
    for (const Case &cs : cases) {
        const Assessment a = assess(c, cs.disposition, kNow);
        EXPECT_EQ(a.state, cs.state) << cs.name;
        EXPECT_EQ(a.hasOpenPrayerRequest, cs.open) << cs.name;
        // The id is reported even when the request has been handled, so code that wants open
        // requests has to look at hasOpenPrayerRequest and not at whether an id is present.
        EXPECT_EQ(a.prayerRequestID, QStringLiteral("m1")) << cs.name;
        // "Everyday" gives way to the prayer topic.
        EXPECT_EQ(a.topics, QStringList{prayerRequestsTopic}) << cs.name;
    }
}

TEST(InboxEngineAssess, TopicsComeFromTheLast30Messages)
{
    // With 29 notes this makes exactly 30 messages, and the flight message is the oldest one that
    // still counts.
    QList<Line> lines = {{false, "Flight details attached"}};
    for (int i = 0; i < 29; ++i)
        lines.append({false, QStringLiteral("note %1").arg(i)});
    EXPECT_EQ(assess(conversation(lines), std::nullopt, kNow).topics, QStringList{"Travel"});
    // The 31st message pushes the flight out of the window, so "Travel" disappears and only the
    // dinner topic is left.
    lines.append({false, "dinner"});
    EXPECT_EQ(assess(conversation(lines), std::nullopt, kNow).topics, QStringList{"Getting together"});
    // Joined with spaces: two texts never run into one word.
    EXPECT_EQ(assess(conversation({{false, "home"}, {false, "work"}}), std::nullopt, kNow).topics,
              QStringList{"Work"});
    // With no messages there is no text to search, and the fallback topic keeps the list from
    // being empty.
    EXPECT_EQ(assess(conversation({}), std::nullopt, kNow).topics, QStringList{fallbackTopic});
}
