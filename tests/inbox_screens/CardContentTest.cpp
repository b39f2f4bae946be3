/*
 * Checks the decisions behind an inbox card without building a widget or a model: which message
 * the card quotes, whether a reply preview appears, and how that preview is labelled. Each test
 * walks a local table of cases, passes conversations, assessments or draft facts straight to
 * CardContent and compares the answer. The cases share nothing mutable, so a row can be added or
 * moved freely.
 */
#include "inbox_screens/CardContent.h"

#include "core/InboxEngine.h"

#include <gtest/gtest.h>

namespace {
// The request (date 10) is older than the thanks (date 20), so quoting the request and quoting the
// latest message give different ids. Both are incoming, which the reply preview test relies on
// too.
Conversation prayerChat()
{
    return Conversation("g", "Grace", {"+1555"},
                        {Message("ask", "Please pray for my mom", 10, false, true, "+1555"),
                         Message("later", "Thanks!", 20, false, true, "+1555")});
}
// The id is stored unchecked, which lets a case name a request the conversation does not contain.
Assessment withPrayer(const QString &id, AttentionState state = AttentionState::Handled)
{
    Assessment a;
    a.state = state;
    a.prayerRequestID = id;
    return a;
}
} // namespace

TEST(CardContentTest, CardMessageInThePrayerViewIsTheRequestOrNothing)
{
    const Conversation c = prayerChat();
    const QString prayer = InboxEngine::prayerRequestsTopic;
    struct Case {
        const char *name;
        const char *tab;
        std::optional<QString> topic;
        Assessment assessment;
        std::optional<QString> expected;
    };
    // The request is quoted only when tab, topic and request id all line up. "missing" must then
    // give nothing rather than fall back to "later", while the other mismatches do fall back to
    // the latest message.
    const Case cases[] = {
        {"prayer view", "Topics", prayer, withPrayer("ask"), QStringLiteral("ask")},
        {"request gone", "Topics", prayer, withPrayer("missing"), std::nullopt},
        {"other topic", "Topics", QStringLiteral("Family"), withPrayer("ask"), QStringLiteral("later")},
        {"other tab", "Today", prayer, withPrayer("ask"), QStringLiteral("later")},
        {"no request id", "Topics", prayer, Assessment(), QStringLiteral("later")},
    };
    for (const Case &k : cases) {
        const std::optional<Message> m = CardContent::cardMessage(c, k.assessment, k.tab, k.topic);
        EXPECT_EQ(m ? std::optional<QString>(m->id) : std::nullopt, k.expected) << k.name;
    }
    // With no messages there is no latest one to fall back on, so the result is empty.
    EXPECT_FALSE(CardContent::cardMessage(Conversation("e", "E", {"h"}, {}), Assessment(), "Today", std::nullopt));
}

TEST(CardContentTest, ReplyPreviewOnlyWhereAReplyCanBeDrafted)
{
    const Conversation incoming = prayerChat();
    // The newest message is the user's own, so even the Reply state must not bring up a preview.
    const Conversation ownLast("o", "O", {"h"},
                               {Message("1", "Dinner?", 1, false, true, "h"), Message("2", "See you", 2, true, true, "")});
    const Conversation automated("a", "A", {"h"}, {Message("1", "Your verification code is 42", 1, false, true, "h")});
    struct Case {
        const char *name;
        // A reference, so the conversations above must outlive the table.
        const Conversation &conversation;
        AttentionState state;
        std::optional<QString> target;
        bool shown;
    };
    // An explicit target overrides the state: Handled alone hides the preview, Handled with "ask"
    // shows it.
    const Case cases[] = {
        {"reply", incoming, AttentionState::Reply, std::nullopt, true},
        {"informational incoming", incoming, AttentionState::Informational, std::nullopt, true},
        {"waiting", incoming, AttentionState::Waiting, std::nullopt, false},
        {"handled", incoming, AttentionState::Handled, std::nullopt, false},
        {"snoozed", incoming, AttentionState::Snoozed, std::nullopt, false},
        {"handled with prayer target", incoming, AttentionState::Handled, QStringLiteral("ask"), true},
        {"own latest message", ownLast, AttentionState::Reply, std::nullopt, false},
        {"likely automated", automated, AttentionState::Informational, std::nullopt, false},
    };
    for (const Case &k : cases) {
        Assessment a;
        a.state = k.state;
        EXPECT_EQ(CardContent::showsReplyPreview(k.conversation, a, k.target), k.shown) << k.name;
    }
}

TEST(CardContentTest, PreviewLabelFollowsTheDraft)
{
    struct Case {
        CardContent::DraftFacts draft;
        const char *label;
    };
    // An unset middle value reads like false. {true, false, true} and {true, false, false} differ
    // only in the last flag, and without it the label drops back to "Reply starter".
    const Case cases[] = {
        {{false, std::nullopt, false}, "Reply starter"},
        {{true, true, true}, "Your edited reply"},
        {{true, false, true}, "Prepared reply"},
        {{true, std::nullopt, true}, "Prepared reply"},
        {{true, false, false}, "Reply starter"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(CardContent::previewLabel(k.draft), k.label);
}
