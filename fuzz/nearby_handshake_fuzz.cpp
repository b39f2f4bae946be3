// Feeds arbitrary bytes to both sides of the nearby link's handshake: as a client's hello
// and confirmation to the server side (also behind a well-formed hello, so the
// confirmation check is reached), and as the server's answer to the client side.
#include "platform/NearbyHandshake.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, 'p');
    if (size == 0)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype piece = 1 + data[0] % 32;
    const auto feedAll = [&](NearbyHandshake &side) {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            (void)side.feed(bytes.mid(at, piece));
        (void)side.takeOutput();
        (void)side.takeCipher();
    };

    switch (data[0] % 3) {
    case 0: {
        NearbyHandshake server(NearbyHandshake::Role::server, key, QStringLiteral("Tavrune-HOST01"));
        feedAll(server);
        break;
    }
    case 1: {
        NearbyHandshake client(NearbyHandshake::Role::client, key, QStringLiteral("Tavrune-PHONE1"));
        NearbyHandshake server(NearbyHandshake::Role::server, key, QStringLiteral("Tavrune-HOST01"));
        (void)server.feed(client.takeOutput());
        feedAll(server);
        break;
    }
    default: {
        NearbyHandshake client(NearbyHandshake::Role::client, key, QStringLiteral("Tavrune-PHONE1"));
        (void)client.takeOutput();
        feedAll(client);
        break;
    }
    }
    return 0;
}
