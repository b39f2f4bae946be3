#pragma once

#include "core/AttentionState.h"
#include "core/Conversation.h"

#include <QString>
#include <optional>

// Replies written without the language model: the rule-based reply, starters per
// state, restyling by tone and the apology for a late answer. Pure; any thread.
namespace Drafts {

// Opens a reply to a message left a week or more; the block is this text and two line feeds.
const QString &delayApology();
inline constexpr double apologyAge = 604800; // seconds

// Puts exactly one apology block in front of `text` once the message is a week old.
QString applyingDelayApology(const QString &text, TimePoint messageDate, TimePoint now);

// The rule-based reply to the conversation's reply target (empty without one).
// `state` is accepted for the callers' sake and not used.
QString templateReply(const Conversation &conversation, AttentionState state,
                      const std::optional<QString> &targetMessageID, TimePoint now);

QString contextualReply(const Message &target, const Conversation &conversation);
QString starter(AttentionState state);
QString applyingTone(const QString &draft, const QString &tone);

// What the other person asked prayer for, in the second person; none when unclear.
std::optional<QString> prayerSubject(const QString &request);

inline constexpr qsizetype maxPrayerSubjectCharacters = 110;

} // namespace Drafts
