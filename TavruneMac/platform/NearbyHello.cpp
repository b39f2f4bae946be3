/*
 * Encodes and parses the handshake's hello: magic, public key, a length byte, then the name.
 * encode brings each field to its size; parse takes a growing buffer and answers needMore until
 * the whole hello is there.
 */
#include "platform/NearbyHello.h"

#include "core/UnicodeText.h"
#include "platform/NearbyLink.h"

#include <utility>

namespace {
constexpr int keySize = 32;
}

QByteArray NearbyHello::encode() const
{
    QString name = displayName;
    QByteArray utf8 = name.toUtf8();
    while (utf8.size() > NearbyLink::maxDisplayNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isLowSurrogate())
            name.chop(1);
        utf8 = name.toUtf8();
    }
    QByteArray out = magic;
    out += publicKey.left(keySize).leftJustified(keySize, '\0');
    out += char(utf8.size());
    out += utf8;
    return out;
}

NearbyHello::Parse NearbyHello::parse(const QByteArray &buffer, NearbyHello &out, qsizetype &consumed)
{
    // Compares as many bytes as have arrived, so a wrong first byte is refused without waiting for
    // all 41 fixed ones.
    const qsizetype known = std::min<qsizetype>(buffer.size(), magic.size());
    if (buffer.left(known) != magic.left(known))
        return Parse::invalid;
    if (buffer.size() < fixedSize)
        return Parse::needMore;
    // Read unsigned: a byte of 200 gives 200 and is refused below, not a negative length.
    const int nameLength = quint8(buffer.at(fixedSize - 1));
    if (nameLength > NearbyLink::maxDisplayNameBytes)
        return Parse::invalid;
    if (buffer.size() < fixedSize + nameLength)
        return Parse::needMore;
    // Well-formed to its last byte: a sequence cut short at the end is refused too.
    std::optional<QString> name = UnicodeText::fromStrictUtf8(QByteArrayView(buffer).sliced(fixedSize, nameLength));
    if (!name)
        return Parse::invalid;
    // The outputs are written only here, so needMore and invalid leave them untouched.
    out.publicKey = buffer.mid(magic.size(), keySize);
    out.displayName = std::move(*name);
    consumed = fixedSize + nameLength;
    return Parse::done;
}
