/*
 * Pins down how contact handles are normalised, how a conversation orders, fingerprints and checks
 * its messages, and what validation removes from a snapshot. The pieces build on one another: the
 * sender check compares handles after normalisation, and validation drops a conversation that
 * fails this check. Conversations are built in memory from literal messages, so the tests share no
 * state and can run in any order.
 */
#include "core/ContactHandle.h"
#include "core/InboxSnapshot.h"

#include <gtest/gtest.h>

namespace {
// Makes an unread message that is not the user's own. An empty sender passes the sender check, so
// tests about order or ids can leave it out.
Message incoming(const QString &id, double date, const QString &sender = {}, const QString &text = "hi")
{
    return Message(id, text, date, false, false, sender);
}
} // namespace

TEST(ContactHandle, NormalizesEveryWorkedExample)
{
    // A ten-digit number gains a leading 1 only when it has no "+" and neither its first nor its
    // fourth digit is 0 or 1: "415 555 2671" becomes "14155552671", while "4151552671" stays as it
    // is. The address row is trimmed and lower-cased instead of being reduced to digits.
    const std::pair<const char *, const char *> cases[] = {
        {"(415) 555-2671", "14155552671"},
        {"415 555 2671", "14155552671"},
        {"415-555-2671", "14155552671"},
        {"14155552671", "14155552671"},
        {"1 (415) 555-2671", "14155552671"},
        {"+1 415 555 2671", "14155552671"},
        {"+14155552671", "14155552671"},
        {"+4155552671", "4155552671"},          // a "+" number of ten digits is not North American
        {"+44 20 7946 0958 12", "442079460958" "12"},
        {"+44 7911 123456", "447911123456"},
        {"0155552671", "0155552671"},           // first digit 0
        {"4151552671", "4151552671"},           // fourth digit 1
        {"4150552671", "4150552671"},           // fourth digit 0
        {"1 0155552671", "10155552671"},        // a leading 1 stays in the key
        {"John", ""},
        {"", ""},
        {"   \t\n", ""},
        {"  Ana.Smith@Example.COM \n", "ana.smith@example.com"},
        {"٤١٥٥٥٥٢٦٧١", ""},                     // digits of other scripts are dropped
    };
    for (auto [handle, key] : cases)
        EXPECT_EQ(ContactHandle::normalize(QString::fromUtf8(handle)), QString::fromUtf8(key)) << handle;
}

TEST(ContactHandle, AddressesTakeTheFullLowerCaseMappingOfTheEngine)
{
    // The final-sigma rule: a capital sigma at the end of a word becomes "ς".
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"\u0391\u03A3@x", u"\u03B1\u03C2@x"},
        {u"\u039F\u0394\u039F\u03A3@Example.GR", u"\u03BF\u03B4\u03BF\u03C2@example.gr"},
        {u"\u03A3\u0391@x", u"\u03C3\u03B1@x"},
    };
    for (auto [handle, key] : cases)
        EXPECT_EQ(ContactHandle::normalize(QString::fromUtf16(handle)), QString::fromUtf16(key));
    const QString bom(QChar(0xFEFF));
    EXPECT_EQ(ContactHandle::normalize(" " + bom + "Ana@X.COM"), bom + "ana@x.com") << "U+FEFF is no white space";
    // A one-participant conversation whose sender is written in another case stays.
    const Conversation c("chat", "", {QString::fromUtf16(u"\u0391\u03A3@x")},
                         {Message("m1", "hi", 1, false, false, QString::fromUtf16(u"\u03B1\u03C2@X"))});
    // Both handles normalise to "ας@x". Lower-casing letter by letter would give the participant a
    // plain "σ" while the sender keeps its "ς", and the two would no longer match.
    EXPECT_TRUE(c.hasConsistentSenders());
}

TEST(ConversationRevision, CoversTheNewestTwentyInOrder)
{
    QList<Message> messages;
    for (int i = 1; i <= 25; ++i)
        messages.append(Message(QString("m%1").arg(i), QString("t%1").arg(i), i, i % 2 == 0, false, ""));
    const Conversation c("c", "n", {"x"}, messages);
    const QStringList lines = c.revision().split('\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "m6|t6|true");
    EXPECT_EQ(lines.last(), "m25|t25|false");
    EXPECT_EQ(Conversation::revisionOf({}), "");

    // Reading or re-dating a message leaves the revision; an edit outside the window too.
    Conversation changed = c;
    // Index 10 is m11, inside the window of m6 to m25, so the unchanged revision shows that
    // neither the read flag nor the date goes into it.
    changed.messages[10].isRead = true;
    changed.messages[10].date += 0.5;
    changed.messages[4].text = "edited, but 21st newest";
    EXPECT_EQ(changed.revision(), c.revision());
    // Index 5 is m6, the oldest message still in the window. The revision has to be worked out
    // from the current messages, as a value stored at construction would miss this edit.
    changed.messages[5].text = "edited";
    EXPECT_NE(changed.revision(), c.revision());
}

TEST(ConversationOrder, StableSortAndLatestMessage)
{
    // The constructor sorts by date; b and c share date 5 and keep their given order, which makes
    // b the latest message below.
    const Conversation c("c", "n", {"x"},
                         {incoming("b", 5), incoming("a", 1), incoming("c", 5), incoming("d", 3)});
    QStringList ids;
    for (const Message &m : c.messages)
        ids << m.id;
    EXPECT_EQ(ids, QStringList({"a", "d", "b", "c"}));
    // The first in list order among the newest.
    EXPECT_EQ(c.latestMessage()->id, "b");
    EXPECT_FALSE(Conversation("c", "n", {}, {}).latestMessage());

    // Reply order: date first, then id by scalar values (U+10000 sorts after U+FFFF).
    EXPECT_TRUE(Message::replyOrderLess(incoming("z", 1), incoming("a", 2)));
    EXPECT_TRUE(Message::replyOrderLess(incoming("a", 2), incoming("b", 2)));
    // Comparing UTF-16 units would reverse this pair, because U+10000 is stored as two surrogates
    // and the first, 0xD800, is below 0xFFFF.
    EXPECT_TRUE(Message::replyOrderLess(incoming(QString::fromUtf8("\uFFFF"), 2), incoming(QString::fromUtf8("𐀀"), 2)));
}

TEST(ConversationSenders, ConsistencyRules)
{
    struct Case {
        const char *name;
        Conversation conversation;
        bool consistent;
    };
    // With no participant or with several, any sender passes, as there is no single handle to
    // compare with. "Bank" and "Shop" both normalise to an empty key, so for such names the raw
    // text has to decide; comparing keys alone would accept "Shop".
    const Case cases[] = {
        {"empty id", Conversation("", "n", {"+14155552671"}, {}), false},
        {"group, any senders", Conversation("c", "n", {"a", "b"}, {incoming("m", 1, "zzz")}), true},
        {"no participants", Conversation("c", "n", {}, {incoming("m", 1, "zzz")}), true},
        {"same number written differently", Conversation("c", "n", {"+1 (415) 555-2671"}, {incoming("m", 1, "4155552671")}), true},
        {"empty sender", Conversation("c", "n", {"+14155552671"}, {incoming("m", 1, "")}), true},
        {"other number", Conversation("c", "n", {"+14155552671"}, {incoming("m", 1, "+14155552672")}), false},
        {"letter-only participant, exact sender", Conversation("c", "n", {"Bank"}, {incoming("m", 1, "Bank")}), true},
        {"letter-only participant, other sender", Conversation("c", "n", {"Bank"}, {incoming("m", 1, "Shop")}), false},
        {"from me is not checked",
         Conversation("c", "n", {"+14155552671"}, {Message("m", "t", 1, true, true, "+19995550000")}), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.conversation.hasConsistentSenders(), c.consistent) << c.name;
}

TEST(InboxSnapshotValidation, DropsEveryCopyOfADuplicateAndKeepsDispositions)
{
    // Both "dup" conversations go, not just the second, and "bad" goes because its incoming sender
    // is a different number from its participant. The disposition for "dup" stays although its
    // conversation is gone.
    InboxSnapshot s({Conversation("dup", "1", {"a"}, {}), Conversation("ok", "2", {"b"}, {}),
                     Conversation("dup", "3", {"c"}, {}), Conversation("bad", "4", {"+14155552671"}, {incoming("m", 1, "+442079460958")})},
                    {Disposition("dup", "r", AttentionState::Handled, std::nullopt, 1)}, 42, "src");
    const InboxSnapshot v = s.validated();
    ASSERT_EQ(v.conversations.size(), 1);
    EXPECT_EQ(v.conversations[0].id, "ok");
    EXPECT_EQ(v.dispositions, s.dispositions);
    EXPECT_EQ(v.capturedAt, 42);
    EXPECT_EQ(v.source, "src");
    EXPECT_EQ(s.conversations.size(), 4) << "the input is not changed";
}
