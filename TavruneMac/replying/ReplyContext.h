#pragma once

#include "core/AttentionState.h"
#include "core/Conversation.h"

#include <QList>
#include <QString>
#include <optional>

// Which message a reply answers, which earlier messages go with it, and the texts the
// language model is given. Pure functions of a conversation; any thread.
namespace ReplyContext {

// Zero or one message: the given incoming message, or the latest message when it is
// incoming. Never one of the user's own messages, and no fallback for an unknown id.
QList<Message> targetMessages(const Conversation &conversation, const std::optional<QString> &targetID = std::nullopt);

// Whether the conversation may get a drafted reply in this state.
bool canDraft(const Conversation &conversation, AttentionState state);

// Up to five messages, oldest first, ending with the target; empty without a target.
QList<Message> contextMessages(const Conversation &conversation, const std::optional<QString> &targetID = std::nullopt);

// The request for one reply or restyle; none when there is nothing to answer.
std::optional<QString> prompt(const Conversation &conversation, const QString &tone,
                              const std::optional<QString> &existingDraft = std::nullopt,
                              const std::optional<QString> &targetID = std::nullopt);

// The fixed instructions every model session is created with.
const QString &sessionInstructions();

// Cuts of the prompt, in user-perceived characters.
inline constexpr qsizetype backgroundCharacterLimit = 650;
inline constexpr qsizetype targetCharacterLimit = 6000;

} // namespace ReplyContext
