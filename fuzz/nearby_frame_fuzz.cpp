// Feeds arbitrary bytes to the nearby link's stream decoders after the handshake: the
// hello parser, the frame splitter (in pieces of varying size) and the frame cipher.
#include "platform/NearbyCipher.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHello.h"
#include "platform/NearbyLink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    NearbyHello hello;
    qsizetype consumed = 0;
    (void)NearbyHello::parse(bytes, hello, consumed);

    auto cipher = NearbyCipher::fromKeys(QByteArray(32, 'r'), QByteArray(32, 't'));
    NearbyFrameReader reader(NearbyCipher::tagSize, NearbyLink::messageLimit - 1 + NearbyCipher::tagSize);
    // The first byte picks the piece size, so splits inside headers are reached.
    const qsizetype piece = size ? 1 + data[0] % 64 : 1;
    for (qsizetype at = 0; at < bytes.size() && reader.append(bytes.mid(at, piece)); at += piece) {
        (void)reader.midFrame();
        while (auto frame = reader.takeFrame())
            (void)cipher->openFrame(*frame);
    }
    return 0;
}
