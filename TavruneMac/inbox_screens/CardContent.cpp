/*
 * Works out which message an inbox card shows, whether it has a reply preview and what that
 * preview is called, in functions that keep no state.
 */
#include "inbox_screens/CardContent.h"

#include "core/InboxEngine.h"
#include "replying/ReplyContext.h"

namespace CardContent {

std::optional<Message> cardMessage(const Conversation &conversation, const Assessment &assessment,
                                   const QString &selectedTab, const std::optional<QString> &selectedTopic)
{
    // Without a request ID the card falls through to the latest message.
    if (selectedTab == QLatin1String("Topics") && selectedTopic && *selectedTopic == InboxEngine::prayerRequestsTopic
        && assessment.prayerRequestID) {
        for (const Message &m : conversation.messages)
            if (m.id == *assessment.prayerRequestID)
                return m;
        // An ID that matches no message gives nothing, as the latest message would pass for the
        // request.
        return std::nullopt;
    }
    return conversation.latestMessage();
}

bool showsReplyPreview(const Conversation &conversation, const Assessment &assessment,
                       const std::optional<QString> &targetMessageID)
{
    // A target message is enough by itself; canDraft is asked only without one.
    return targetMessageID || ReplyContext::canDraft(conversation, assessment.state);
}

QString previewLabel(const DraftFacts &draft)
{
    if (!draft.exists)
        return QStringLiteral("Reply starter");
    // Checked before personalized, so an edited prepared reply counts as edited; an unset value
    // counts as not edited.
    if (draft.manuallyEdited.value_or(false))
        return QStringLiteral("Your edited reply");
    if (draft.personalized)
        return QStringLiteral("Prepared reply");
    return QStringLiteral("Reply starter");
}

} // namespace CardContent
