#pragma once

#include "core/AttentionState.h"
#include "core/Conversation.h"
#include "core/TimeSlot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the reply screen shows, derived afresh from its state at every redraw: which
// controls are enabled, the composer's trailing element, the message window, the sender
// lines and the date texts. Pure functions; no widgets.
namespace ConversationPresentation {

inline constexpr int messageWindowSize = 12;

struct Inputs {
    bool found = false;              // the conversation is in the snapshot
    bool hasTarget = false;          // ReplyContext found a message to answer
    bool writing = false;
    bool demo = false;
    QString draft;
    QString draftRevision;
    QString revision;                // the conversation's current revision
};

struct Controls {
    bool toneChips = false;
    bool newDraft = false;
    bool copy = false;
    bool reviewAndSend = false;
    bool operator==(const Controls &other) const = default;
};
// Emptiness tests look at the untrimmed draft: a single space counts as text.
Controls controls(const Inputs &inputs);

enum class Trailing { Progress, FindTimes, Sparkles };
Trailing trailing(bool writing, AttentionState state);

bool showsScheduling(AttentionState state, const QList<TimeSlot> &timeSlots);

// The 12 newest messages, oldest first.
QList<Message> messageWindow(const Conversation &conversation);
QString messageCountText(qsizetype count);
QString senderLine(const Conversation &conversation, const Message &message);

QString targetEyebrow(bool explicitTarget);
inline const QString followUpNote = QStringLiteral(
    "You sent the latest message. You can write a follow-up below; older messages will not be used for a new reply.");
QString sendingNote(bool demo);
QString disclaimer(const QString &writerStatusLabel);
// The chip's face: the tone, with "Politely decline" shortened.
QString chipTitle(const QString &tone);

// Dates in the user's locale and the device's zone (ICU's default zone).
QString dateTimeText(TimePoint t);               // abbreviated date, shortened time
QString weekdayBadge(TimePoint t);               // "TUE"
QString dayOfMonth(TimePoint t);                 // "6"
QString timeText(TimePoint t);                   // "2:00 PM"
// "45 min · America/New_York"
QString slotLengthLine(const TimeSlot &slot, const QByteArray &zoneID);

} // namespace ConversationPresentation
