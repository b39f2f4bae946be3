#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Conversions that keep every character of a text. Qt's own UTF-8 and UCS-4 decoders
// drop a U+FEFF at the start as a byte-order mark, and QString::toLower lacks the
// context rules (final sigma) of the full Unicode lower-case mapping; texts here are
// message contents, where that character is content and case rules must match ICU.
namespace UnicodeText {

// UTF-8 to text with a leading U+FEFF kept; an invalid sequence becomes U+FFFD.
QString fromUtf8(QByteArrayView bytes);
// The same for well-formed UTF-8 only: none for any invalid sequence (overlong forms,
// encoded surrogates, values above U+10FFFF, truncation).
std::optional<QString> fromStrictUtf8(QByteArrayView bytes);
// Code points to text, a leading U+FEFF kept.
QString fromCodePoints(const char32_t *points, qsizetype count);

// The full Unicode lower-case mapping, independent of locale (ICU's root locale).
QString lowerCased(QStringView text);

}   // namespace UnicodeText
