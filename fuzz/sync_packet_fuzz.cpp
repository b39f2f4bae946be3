// Feeds arbitrary bytes to the decoders of nearby-sync packets: as the opened JSON, and
// as a received message sealed or not under a fixed key.
#include "sync/SyncPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, 'k');
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto packet = SyncPacket::fromJsonBytes(bytes))
        (void)packet->toJsonBytes();
    (void)SyncPacket::openReceived(bytes, key, 788918400.0);
    // The same bytes sealed properly, so that the checks after opening are reached too.
    if (const auto sealed = SyncPacket::seal(bytes, key))
        (void)SyncPacket::openReceived(*sealed, key, 788918400.0);
    return 0;
}
