#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The pairing key as the user carries it from the computer to the phone: the standard
// base64 text of its 32 bytes (44 characters, the last one "=").
namespace PairingCode {
inline constexpr int keySize = 32;

QString fromKey(const QByteArray &key);
// The key of a pasted code: white space around it is ignored; anything else that is not
// strict standard base64 of exactly 32 bytes gives none.
std::optional<QByteArray> parse(const QString &code);
}
