/*
 * Converts a key to its base64 text and back, accepting only text that decodes to exactly keySize
 * bytes.
 */
#include "sync/PairingCode.h"

namespace {
bool isBase64Letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}
}

QString PairingCode::fromKey(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

std::optional<QByteArray> PairingCode::parse(const QString &code)
{
    const QString text = code.trimmed();
    // 32 bytes are always 43 letters and one "=".
    if (text.size() != 44 || text.back() != QLatin1Char('='))
        return std::nullopt;
    // The 43 letters carry 258 bits, enough for 256 bits of key. A text ending in "==" fails here,
    // at its second last character.
    for (qsizetype i = 0; i < 43; ++i)
        if (!isBase64Letter(text.at(i)))
            return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != keySize)
        return std::nullopt;
    return decoded.decoded;
}
