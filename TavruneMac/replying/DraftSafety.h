#pragma once

#include <QSet>
#include <QString>

// Checks every model answer passes before it is shown: strip the wrapping models add,
// refuse commitments the conversation does not carry, verify the prayer reply form.
// Pure; any thread.
namespace DraftSafety {

QString clean(const QString &answer);

// True when the draft passes: not empty, at most 1,499 characters, and no promise,
// availability, attendance, day, time, date, place or completed action of its own.
// `source` is the text being answered; `allowsPrayer` lets one "I will pray" clause through.
bool hasNoInventedCommitments(const QString &draft, const QString &source, bool allowsPrayer);

// Thank-you, prayer promise naming the request's intention, closing question about it.
bool isValidPrayerReply(const QString &draft, const QString &request);
bool prayerIntentionMatches(const QString &sentence, const QString &request);

// Lower-cased runs of letters of three or more characters, without `excluding`.
QSet<QString> keywords(const QString &text, const QSet<QString> &excluding = {});

// The words the intention test ignores.
const QSet<QString> &stopWords();

inline constexpr qsizetype maxDraftCharacters = 1499;

} // namespace DraftSafety
