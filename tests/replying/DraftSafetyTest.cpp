/*
 * Checks the text rules for drafted replies: what is stripped from a model's answer, which words
 * count as the subject of a message, and which replies are turned down for promising too much or
 * missing the form of a prayer reply. The tests are tables of inputs with expected results, run
 * through functions that get all they need as arguments, so no state is shared and the order of
 * tests does not matter. Rows are checked with EXPECT and print their text or name, so one failing
 * row does not hide the next. The subject words feed the prayer checks, which is why their
 * spelling and length rules are tested separately.
 */
#include "replying/DraftSafety.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// The steps run in a fixed order: the introductory paragraph, then the "ME:" label, then one pair
// of quotation marks. The last row passes through all three: "Here's a text" goes with its blank
// line, "ME: " follows, and the quotes come off last, leaving "Hi " with its space. The label
// counts in capitals only, and a single quotation mark stays because a pair needs two.
TEST(DraftSafetyClean, StripsOnlyTheWrappingModelsAdd)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"Here's a draft:\n\nSounds great, thanks!", "Sounds great, thanks!"},
        {"  Sure! Here is a draft for you\n\nSee you then", "See you then"},
        {"Here's a draft: Sounds great", "Here's a draft: Sounds great"},   // no blank line
        {"Sounds great\n\nHere's a draft", "Sounds great\n\nHere's a draft"}, // not the first paragraph
        {"ME: Sounds good", "Sounds good"},
        {"ME:\n  Sounds good", "Sounds good"},
        {"me: Sounds good", "me: Sounds good"},
        {"\"Sounds good\"", "Sounds good"},
        {"\"\" x \"\"", "\" x \""},                                          // one pair only
        {"\u201CSounds good\u201D", "\u201CSounds good\u201D"},
        {"\"", "\""},
        {"Here's a text\n\nME: \"Hi \"", "Hi "},                             // the inside is not trimmed again
    };
    for (const auto &k : cases)
        EXPECT_EQ(DraftSafety::clean(QString::fromUtf8(k.in)), QString::fromUtf8(k.out)) << k.in;
}

// Trimming takes spaces, tabs and line ends but stops at U+FEFF. Quotation marks are compared as
// whole characters: a mark followed by U+0301 forms one character with it, so the text no longer
// starts or ends with a plain mark and both marks stay.
TEST(DraftSafetyText, TrimmingKeepsALeadingUFEFFAndQuotesAreWholeCharacters)
{
    const QString bom(QChar(0xFEFF));
    const struct {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"U+FEFF left after trimming", " " + bom + "ok\n", bom + "ok"},
        {"U+FEFF alone", "\t" + bom, bom},
        {"plain quotation marks", "\"hi\"", "hi"},
        {"a closing mark carrying a combining accent is no plain mark", QString::fromUtf16(u"\"hi\"\u0301"),
         QString::fromUtf16(u"\"hi\"\u0301")},
        {"nor an opening one", QString::fromUtf16(u"\"\u0301hi\""), QString::fromUtf16(u"\"\u0301hi\"")},
        {"quoted emoji sequence", QString::fromUtf16(u"\"\U0001F44D\U0001F3FD\""),
         QString::fromUtf16(u"\U0001F44D\U0001F3FD")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DraftSafety::clean(c.in), c.out) << c.name;
}

// A word needs at least three characters as a reader counts them, not three UTF-16 units. Six jamo
// form two syllables and are dropped, while "cafe" with its accent counts as four and "ok" as two.
// Lower-casing looks at the position in the word: the capital sigma ending the first Greek word
// becomes U+03C2, while the one starting the second becomes U+03C3.
TEST(DraftSafetyKeywords, CountsCharactersAndLowerCasesWithTheFullMapping)
{
    const struct {
        const char *name;
        QString text;
        QSet<QString> expected;
    } cases[] = {
        // Two Korean syllables written as six jamo are a word of two characters.
        {"decomposed Korean, 2 characters", QString::fromUtf16(u"\u1100\u1161\u11A8\u1102\u1161\u11AB"), {}},
        {"composed Korean, 3 characters",
         QString::fromUtf16(u"\uAC00\uB098\uB2E4"),
         {QString::fromUtf16(u"\uAC00\uB098\uB2E4")}},
        {"final sigma",
         QString::fromUtf16(u"\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u0399\u0391"),
         {QString::fromUtf16(u"\u03BF\u03B4\u03BF\u03C2"), QString::fromUtf16(u"\u03C3\u03BF\u03C6\u03B9\u03B1")}},
        {"a combining accent belongs to its letter",
         QString::fromUtf16(u"cafe\u0301 ok"),
         {QString::fromUtf16(u"cafe\u0301")}},
        {"two letters and an accent are two characters", QString::fromUtf16(u"e\u0301e"), {}},
        {"letters above U+FFFF",
         QString::fromUtf16(u"\U00010400\U00010401\U00010402"),
         {QString::fromUtf16(u"\U00010428\U00010429\U0001042A")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DraftSafety::keywords(c.text, {}), c.expected) << c.name;
}

// The request is in capitals and the reply in small letters with a final sigma. Lower-casing
// letter by letter would end the request's word in U+03C3 and the two would not match.
TEST(DraftSafetyPrayer, AGreekIntentionMatchesItsCapitalisedRequest)
{
    const QString request = QString::fromUtf16(u"Please pray for \u039F\u0394\u039F\u03A3");
    EXPECT_TRUE(
        DraftSafety::prayerIntentionMatches(QString::fromUtf16(u"I will pray for \u03BF\u03B4\u03BF\u03C2."), request));
    EXPECT_TRUE(DraftSafety::isValidPrayerReply(
        QString::fromUtf16(u"Thank you for sharing that with me. I will pray for \u03BF\u03B4\u03BF\u03C2. "
                           u"How is \u03BF\u03B4\u03BF\u03C2 doing?"),
        request));
}

TEST(DraftSafetyCommitments, RejectsEveryInventedCommitment)
{
    const char *rejected[] = {
        // promises
        "I'll send it over.", "I\u2019ll check and get back to you", "I will look into it", "I'm going to ask",
        "I am going to ask", "I plan to stop by", "i intend to reply",
        // offered availability
        "I can be there.", "I could attend", "I can make it", "I could send the notes", "I can reserve a table",
        // attendance or location
        "I'm coming along", "I am attending", "I\u2019m at the office", "I am joining you",
        // days
        "Good luck tomorrow", "See you tonight!", "Busy today", "How about Friday?", "Let's do SATURDAY",
        // clock times
        "5pm works", "5:30 pm?", "Around 7 a.m.", "at 7 p.m.", "10.30am", "7 a.m. sharp",
        // numbers after a preposition
        "at 5", "by 10 please", "after 3", "before 12",
        // dates
        "March 3 works", "on december 24th",
        // places
        "coffee at the corner caf\u00E9", "Let's meet near the station", "Dinner sounds fun at Rosa's",
        // completed actions
        "I have booked it", "I've sent the form", "I already paid", "just confirmed it",
    };
    // The source mentions no weekday or event and the prayer flag is off, so neither of the
    // exceptions in the next test can let a row through.
    for (const char *draft : rejected)
        EXPECT_FALSE(DraftSafety::hasNoInventedCommitments(QString::fromUtf8(draft), "Hi there", false)) << draft;
}

// Each row gives the draft, the message it answers, whether that message is a prayer request, and
// whether the draft passes. The weekday exception needs the same day in the source and a fitting
// event: "Good luck on Monday!" passes after a surgery on Monday but fails after a party on
// Monday, and Tuesday fails in either case. With the prayer flag one promise to pray is allowed; a
// second one, or another promise joined to it, fails.
TEST(DraftSafetyCommitments, AcceptsWhatTheConversationCarries)
{
    const struct { const char *draft; const char *source; bool prayer; bool passes; } cases[] = {
        {"That sounds lovely, thanks for thinking of me.", "Want to come?", false, true},
        {"at five works", "When?", false, true},
        {"I was there in 2019", "Remember?", false, true},
        // The prayer promise is allowed only when the target is a prayer request.
        {"I will pray for your mom's recovery.", "Please pray for my mom", true, true},
        {"I will pray for your mom's recovery.", "Please pray for my mom", false, false},
        {"Thank you for sharing. I will pray about that. How is it going?", "pray for me", true, true},
        {"I will pray for you and then call you.", "pray for me", true, false},
        {"I will pray for you, and I will also bring soup.", "pray for me", true, false},
        {"I will pray for you. I'll call tomorrow.", "pray for me", true, false},
        {"I will pray for you. I will pray again.", "pray for me", true, false},
        // The other person's event may be named by its weekday, unless the reply sounds like an acceptance.
        {"Good luck on Monday!", "My surgery is on Monday", false, true},
        {"Thinking of you MONDAY", "My surgery is on Monday", false, true},
        {"Let's talk Monday", "My surgery is on Monday", false, false},
        {"Let\u2019s talk Monday", "My surgery is on Monday", false, false},
        {"Monday, are you free after?", "My interview is Monday", false, false},
        {"Good luck tomorrow", "My surgery is on Monday", false, false},
        {"Good luck on Tuesday!", "My surgery is on Monday", false, false},
        {"Good luck on Monday!", "Party on Monday", false, false},
        {"Good luck Friday, I will pray for you", "My exam is Friday, please pray", true, true},
    };
    for (const auto &k : cases)
        EXPECT_EQ(DraftSafety::hasNoInventedCommitments(QString::fromUtf8(k.draft), QString::fromUtf8(k.source), k.prayer),
                  k.passes)
            << k.draft << " / " << k.source;
}

// A draft must hold from 1 to 1,499 characters: the empty one and the one of 1,500 fail.
TEST(DraftSafetyCommitments, LengthLimitCountsCharacters)
{
    EXPECT_FALSE(DraftSafety::hasNoInventedCommitments("", "x", false));
    EXPECT_TRUE(DraftSafety::hasNoInventedCommitments(QString(1499, u'a'), "x", false));
    EXPECT_FALSE(DraftSafety::hasNoInventedCommitments(QString(1500, u'a'), "x", false));
    // 1,499 accented letters are 2,998 UTF-16 units and still one character each.
    QString accented;
    for (int i = 0; i < 1499; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_TRUE(DraftSafety::hasNoInventedCommitments(accented, "x", false));
    // One more letter makes 1,500 characters and tips the same text over the limit.
    EXPECT_FALSE(DraftSafety::hasNoInventedCommitments(accented + "e", "x", false));
}

TEST(DraftSafetyPrayer, IntentionMatchesThroughKeywordsAndSynonyms)
{
    const struct { const char *sentence; const char *request; bool matches; } cases[] = {
        {"I will pray for your knee.", "please pray for my knees", true},           // knee group
        {"I will pray for your mother", "Please pray for my mom", true},          // mother group
        {"I will pray the operation goes well", "pray for her surgery", true},
        {"I will pray for your sister", "Please pray for my dad", false},
        {"I will pray for you", "Please pray for my dad", false},
        {"I will pray for you", "please pray for me", true},                      // no keys: any "pray"
        {"How are you doing?", "please pray for me", false},
        {"I will pray for your interview", "I will have an interview", true},
        {"I will pray, what should I pray for?", "pray for my job", false},       // generic ask
        {"How is the new work going?", "pray for my job search", true},
        {"I will pray for you", "I will have an exam", true},                     // "will" is not a stop word
    };
    for (const auto &k : cases)
        EXPECT_EQ(DraftSafety::prayerIntentionMatches(k.sentence, k.request), k.matches) << k.sentence << " / " << k.request;

    // The second argument lists words to leave out, here "knee". The apostrophe splits words, so
    // "Don't" gives "don" and a "t" that is too short, "it's" gives nothing, and "mom's" gives
    // "mom".
    EXPECT_EQ(DraftSafety::keywords("Don't WORRY, it's my mom's knee!", {"knee"}),
              (QSet<QString>{"don", "worry", "mom"}));
}

TEST(DraftSafetyPrayer, ReplyFormThankYouPromiseQuestion)
{
    const struct { const char *draft; const char *request; bool valid; } cases[] = {
        {"Thank you for sharing that with me! I will pray for your dad. How is your dad doing?",
         "Please pray for my dad", true},
        {"Thank you for sharing that with me! I will pray for your dad. How is he doing?", "Please pray for my dad", false},
        {"Thank you for sharing that with me. I will pray for you. How are you holding up?", "Pray for me", false},
        {"Thank you for sharing that with me. I will pray for you. How can I keep praying?", "Pray for me", true},
        {"Thanks for sharing that with me. I will pray for your dad. How is your dad doing?", "Please pray for my dad",
         false},
        {"Thank you for sharing that with me. How is your dad doing?", "Please pray for my dad", false},
        {"Thank you for sharing that with me. I will pray for your dad. How is your dad doing", "Please pray for my dad",
         false},
        {"Thank you for sharing that with me\nI will pray for your knee\nHow is the knee now?",
         "please pray for my knees", true},
        {"Thank you for sharing that with me. I will pray for your mom. Is your mom okay?", "pray for my mom", false},
    };
    for (const auto &k : cases)
        EXPECT_EQ(DraftSafety::isValidPrayerReply(k.draft, k.request), k.valid) << k.draft;
}
