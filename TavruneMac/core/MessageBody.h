#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Plain text out of the serialized bodies Messages keeps in the attributedBody column.
// Both decoders treat their input as hostile: bounded work, no recursion, and any
// input that does not fit gives no text rather than a guess.
namespace MessageBody {

// The string of a typedstream archive ("streamtyped" little-endian lengths,
// "typedstream" big-endian): the first string marker after the header, its length,
// that many bytes of UTF-8. Anything out of place gives no text.
std::optional<QString> text(const QByteArray &bytes);

// Limits of the keyed-archive decoder; larger inputs are refused outright.
inline constexpr qsizetype keyedArchiveMaxBytes = 4 * 1024 * 1024;
inline constexpr quint64 keyedArchiveMaxObjects = 100000;

// The plain string of an attributed string archived by a keyed archiver into a
// binary property list ("bplist00"). No text for a malformed list, an archive of
// another kind, a root that is not an attributed string, or a missing string.
std::optional<QString> keyedArchiveText(const QByteArray &bytes);

} // namespace MessageBody
