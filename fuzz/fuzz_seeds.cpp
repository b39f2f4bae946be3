// Writes the seeds that cannot be committed as files: nearby-link input sealed under
// the fuzz targets' fixed keys, or made of fresh handshake keys. The other seeds are
// plain files under fuzz/corpus/.
#include "platform/NearbyCipher.h"
#include "platform/NearbyHandshake.h"
#include "platform/NearbyHello.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile f(folder + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    // nearby_frame_fuzz opens frames with receive key 'r' x 32, counting from the first.
    {
        const QString folder = root + QStringLiteral("/nearby_frame_fuzz");
        auto sender = NearbyCipher::fromKeys(QByteArray(32, 't'), QByteArray(32, 'r'));
        if (!sender)
            return 1;
        const QByteArray first = sender->sealFrame(
            R"({"version":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":788918400,"inboxUpdate":true})");
        const QByteArray second = sender->sealFrame("second frame");
        const QByteArray empty = sender->sealFrame(QByteArray());
        ok &= write(folder, QStringLiteral("frames"), first + second + empty);
        ok &= write(folder, QStringLiteral("frame-cut-short"), first + second.left(second.size() / 2));
        ok &= write(folder, QStringLiteral("hello"),
                    NearbyHello{QByteArray(32, '\x09'), QStringLiteral("Tavrune-PHONE1")}.encode());
    }

    // nearby_handshake_fuzz: a selector byte (case = byte % 3, piece = 1 + byte % 32),
    // then what one side sends. Taken from a real exchange under the target's key; the
    // confirmations cannot verify against the target's own fresh keys, but the hellos
    // take each side through its key derivation.
    {
        const QString folder = root + QStringLiteral("/nearby_handshake_fuzz");
        const QByteArray key(32, 'p');
        NearbyHandshake client(NearbyHandshake::Role::client, key, QStringLiteral("Tavrune-PHONE1"));
        NearbyHandshake server(NearbyHandshake::Role::server, key, QStringLiteral("Tavrune-HOST01"));
        const QByteArray clientHello = client.takeOutput();
        server.feed(clientHello);
        const QByteArray serverAnswer = server.takeOutput();   // hello and confirmation
        client.feed(serverAnswer);
        const QByteArray clientConfirm = client.takeOutput();
        if (client.status() != NearbyHandshake::Status::done || clientConfirm.size() != NearbyHandshake::confirmSize)
            return 1;
        ok &= write(folder, QStringLiteral("server-reads-client"), char(0) + clientHello + clientConfirm);
        ok &= write(folder, QStringLiteral("server-reads-client-in-31s"), char(30) + clientHello + clientConfirm);
        ok &= write(folder, QStringLiteral("server-reads-confirmation"), char(1) + clientConfirm);
        ok &= write(folder, QStringLiteral("client-reads-server"), char(2) + serverAnswer);
        ok &= write(folder, QStringLiteral("client-reads-server-in-6s"), char(5) + serverAnswer);
    }
    return ok ? 0 : 1;
}
