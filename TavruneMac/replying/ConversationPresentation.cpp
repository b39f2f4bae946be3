/*
 * Turns the reply screen's state into enabled flags, short labels and localized date texts. The
 * flags and labels depend on the arguments alone, while the date functions also read the user's
 * locale and the current ICU zone. Dates take one path: a formatter is made from a pattern or a
 * standard style, format() gives it the zone and the time, and toQString() copies the result out.
 * A formatter that can't be made yields an empty string.
 */
#include "replying/ConversationPresentation.h"

#include "platform/TimeZones.h"

#include "core/ReferenceTime.h"

#include <QLocale>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ConversationPresentation {

Controls controls(const Inputs &in)
{
    Controls c;
    const bool hasText = !in.draft.isEmpty();
    // A draft made for another revision switches the chips off. The other three flags ignore the
    // revision, so such a draft can still be replaced, copied or reviewed.
    c.toneChips = !in.writing && hasText && in.found && in.draftRevision == in.revision && in.hasTarget;
    c.newDraft = !in.writing && in.hasTarget;
    c.copy = hasText && !in.writing;
    c.reviewAndSend = !in.demo && hasText && !in.writing;
    return c;
}

Trailing trailing(bool writing, AttentionState state)
{
    if (writing)
        return Trailing::Progress;
    return state == AttentionState::Scheduling ? Trailing::FindTimes : Trailing::Sparkles;
}

bool showsScheduling(AttentionState state, const QList<TimeSlot> &timeSlots)
{
    // Slots already found keep the section open after the state has moved away from Scheduling.
    return state == AttentionState::Scheduling || !timeSlots.isEmpty();
}

QList<Message> messageWindow(const Conversation &conversation)
{
    const qsizetype n = conversation.messages.size();
    // With 15 messages, mid(3) keeps indexes 3 to 14, the end of the list.
    return n <= messageWindowSize ? conversation.messages : conversation.messages.mid(n - messageWindowSize);
}

QString messageCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(count);
}

QString senderLine(const Conversation &conversation, const Message &message)
{
    if (message.isFromMe)
        return QStringLiteral("You");
    return conversation.isGroup() ? message.sender : conversation.name;
}

QString targetEyebrow(bool explicitTarget)
{
    return explicitTarget ? QStringLiteral("Replying to this prayer request")
                          : QStringLiteral("Replying to their latest message");
}

QString sendingNote(bool demo)
{
    return demo ? QStringLiteral("Sample draft \u00B7 sending is disabled") : QStringLiteral("Only you decide when to send");
}

QString disclaimer(const QString &writerStatusLabel)
{
    return writerStatusLabel + QStringLiteral(". Drafts are suggestions; review the details before sending.");
}

QString chipTitle(const QString &tone)
{
    return tone == QLatin1String("Politely decline") ? QStringLiteral("Decline") : tone;
}

namespace {

icu::Locale userLocale()
{
    const QLocale user;
    // The C locale has no ICU data of its own; ICU reads it as POSIX English.
    return icu::Locale(user.language() == QLocale::C ? "en_US_POSIX" : user.name().toUtf8().constData());
}

QString toQString(const icu::UnicodeString &text)
{
    // Both types hold UTF-16 units, so the cast changes no text. The length is passed because
    // ICU's buffer need not be null-terminated.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString format(std::unique_ptr<icu::DateFormat> formatter, TimePoint t)
{
    if (!formatter)
        return QString();
    // adoptTimeZone takes ownership of the raw pointer, hence release(); otherwise the zone would
    // be freed twice.
    formatter->adoptTimeZone(TimeZones::currentIcuZone().release());
    icu::UnicodeString text;
    // UDate counts milliseconds: 1.5 seconds after the epoch becomes 1500.
    formatter->format(UDate(ReferenceTime::toUnix(t) * 1000.0), text);
    return toQString(text);
}

QString pattern(const char *skeleton, TimePoint t)
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(skeleton), userLocale(), status);
    if (U_FAILURE(status))
        return QString();
    return format(std::move(formatter), t);
}

} // namespace

QString dateTimeText(TimePoint t)
{
    return format(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                      icu::DateFormat::kMedium, icu::DateFormat::kShort, userLocale())),
                  t);
}

QString weekdayBadge(TimePoint t)
{
    // QLocale does the upper-casing, so the user's language decides the capitals.
    return QLocale().toUpper(pattern("EEE", t));
}

QString dayOfMonth(TimePoint t)
{
    return pattern("d", t);
}

QString timeText(TimePoint t)
{
    return format(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort,
                                                                                         userLocale())),
                  t);
}

QString slotLengthLine(const TimeSlot &slot, const QByteArray &zoneID)
{
    // The cast drops a started minute: 2700 seconds give 45, and so do 2759.
    const qint64 minutes = qint64((slot.end - slot.start) / 60);
    return QString::number(minutes) + QStringLiteral(" min \u00B7 ") + QString::fromUtf8(zoneID);
}

} // namespace ConversationPresentation
