#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Text operations whose results must follow ICU: counts and cuts in user-perceived
// characters (grapheme clusters) and regular expressions in ICU syntax. Patterns are
// compiled once per process and shared; matching is safe from any thread.
namespace IcuText {

// Number of grapheme clusters.
qsizetype characterCount(const QString &text);
// The first `count` grapheme clusters (the whole text when it has fewer); never
// splits a surrogate pair, an emoji sequence or a base and its combining marks.
QString leadingCharacters(const QString &text, qsizetype count);
// Prefix and suffix tests by whole characters: "e" is no prefix of "e\u0301".
bool startsWithCharacters(const QString &text, QStringView prefix);
bool endsWithCharacters(const QString &text, QStringView suffix);
// The first and the last character (grapheme cluster); empty for an empty text.
QString firstCharacter(const QString &text);
QString lastCharacter(const QString &text);

struct Match {
    qsizetype start = 0;   // UTF-16 offsets into the searched text
    qsizetype length = 0;
    QStringList groups;    // capture groups 1..n (empty text for an unset group)
    QString text;          // the whole match
};

enum class Case { Sensitive, Insensitive };

// First match at or after `from`, or none. An invalid pattern is a programming error
// and matches nothing.
std::optional<Match> firstMatch(const QString &pattern, const QString &text, Case mode = Case::Sensitive,
                                qsizetype from = 0);
bool contains(const QString &pattern, const QString &text, Case mode = Case::Sensitive);
// Replaces every match (or only the first) by `replacement`, taken literally.
QString replace(const QString &pattern, const QString &text, const QString &replacement,
                Case mode = Case::Sensitive, bool firstOnly = false);

// Trimming by Unicode white space (and, for the second, punctuation) at both ends,
// by code point.
QString trimmedSpace(const QString &text);
QString trimmedPunctuationAndSpace(const QString &text);

} // namespace IcuText
