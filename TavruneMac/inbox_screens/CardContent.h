#pragma once

#include "core/Assessment.h"
#include "core/Conversation.h"

#include <QString>
#include <optional>

// What a conversation card and its reply preview show, decided without drawing.
namespace CardContent {

// The message on the card: the prayer request in the prayer-requests view (none when
// that message is gone), otherwise the latest message whoever sent it.
std::optional<Message> cardMessage(const Conversation &conversation, const Assessment &assessment,
                                   const QString &selectedTab, const std::optional<QString> &selectedTopic);

// Whether a reply preview is drawn: always for a prayer-request target, otherwise only
// when a reply can be drafted in the conversation's state.
bool showsReplyPreview(const Conversation &conversation, const Assessment &assessment,
                       const std::optional<QString> &targetMessageID);

struct DraftFacts {
    bool exists = false;
    std::optional<bool> manuallyEdited;
    bool personalized = false;
};
// "Your edited reply", "Prepared reply" or "Reply starter".
QString previewLabel(const DraftFacts &draft);

} // namespace CardContent
