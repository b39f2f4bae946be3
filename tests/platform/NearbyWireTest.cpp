#include "platform/NearbyCipher.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHello.h"
#include "platform/NearbyLink.h"

#include <gtest/gtest.h>

namespace {

QByteArray frame(const QByteArray &body)
{
    return NearbyFrameReader::header(quint32(body.size())) + body;
}

TEST(NearbyFrameReader, ReassemblesFramesFromAnyPieces)
{
    const QByteArray stream = frame(QByteArray(20, 'a')) + frame(QByteArray(17, 'b')) + frame(QByteArray(16, 'c'));
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        NearbyFrameReader reader(16, 100);
        for (qsizetype at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.append(stream.mid(at, piece)));
        EXPECT_EQ(reader.takeFrame(), QByteArray(20, 'a')) << piece;
        EXPECT_EQ(reader.takeFrame(), QByteArray(17, 'b')) << piece;
        EXPECT_EQ(reader.takeFrame(), QByteArray(16, 'c')) << piece;
        EXPECT_FALSE(reader.takeFrame()) << piece;
    }
}

TEST(NearbyFrameReader, RefusesLengthsOutsideTheLimitsOnTheHeaderAlone)
{
    struct Case {
        quint32 length;
        bool ok;
    };
    for (const Case c : {Case{16, true}, Case{15, false}, Case{100, true}, Case{101, false},
                         Case{0xFFFFFFFFu, false}}) {
        NearbyFrameReader reader(16, 100);
        // Only the header: a refused length fails before any body byte is there.
        EXPECT_EQ(reader.append(NearbyFrameReader::header(c.length)), c.ok) << c.length;
        EXPECT_EQ(reader.failed(), !c.ok);
        if (!c.ok)
            EXPECT_FALSE(reader.append(QByteArray(16, 'x')));
    }
}

TEST(NearbyCipher, BothSidesAgreeAndEveryFrameOpensOnceInOrder)
{
    const auto clientKeys = NearbyCipher::KeyPair::generate();
    const auto serverKeys = NearbyCipher::KeyPair::generate();
    auto client = NearbyCipher::forClient(clientKeys, serverKeys.publicKey);
    auto server = NearbyCipher::forServer(serverKeys, clientKeys.publicKey);
    ASSERT_TRUE(client && server);

    const QByteArray first = client->sealFrame("first");
    const QByteArray second = client->sealFrame("second");
    const auto body = [](const QByteArray &f) { return f.mid(NearbyFrameReader::headerSize); };
    EXPECT_EQ(first.size(), NearbyFrameReader::headerSize + 5 + NearbyCipher::tagSize);

    // Out of order and replayed frames do not open.
    EXPECT_FALSE(server->openFrame(body(second)));
    EXPECT_EQ(server->openFrame(body(first)), QByteArray("first"));
    EXPECT_FALSE(server->openFrame(body(first)));
    EXPECT_EQ(server->openFrame(body(second)), QByteArray("second"));

    // A frame of one direction does not open as the other.
    const QByteArray back = server->sealFrame("back");
    auto other = NearbyCipher::forServer(serverKeys, clientKeys.publicKey);
    EXPECT_FALSE(other->openFrame(body(back)));
    EXPECT_EQ(client->openFrame(body(back)), QByteArray("back"));

    QByteArray damaged = body(client->sealFrame("x"));
    damaged[0] = char(damaged[0] ^ 1);
    EXPECT_FALSE(server->openFrame(damaged));
    EXPECT_FALSE(server->openFrame(QByteArray(5, 'x')));
}

TEST(NearbyCipher, RefusesUnusablePublicKeys)
{
    const auto keys = NearbyCipher::KeyPair::generate();
    EXPECT_FALSE(NearbyCipher::forClient(keys, QByteArray(31, 'a')));
    // The all-zero point gives no shared secret.
    EXPECT_FALSE(NearbyCipher::forServer(keys, QByteArray(32, '\0')));
}

TEST(NearbyHello, RoundTripsAndRejectsMalformedStarts)
{
    const NearbyHello hello{QByteArray(32, 'k'), QStringLiteral("Tavrune-ABC123")};
    const QByteArray bytes = hello.encode() + "rest";
    NearbyHello out;
    qsizetype consumed = 0;
    EXPECT_EQ(NearbyHello::parse(bytes.left(10), out, consumed), NearbyHello::Parse::needMore);
    ASSERT_EQ(NearbyHello::parse(bytes, out, consumed), NearbyHello::Parse::done);
    EXPECT_EQ(out.publicKey, hello.publicKey);
    EXPECT_EQ(out.displayName, hello.displayName);
    EXPECT_EQ(bytes.mid(consumed), QByteArray("rest"));

    EXPECT_EQ(NearbyHello::parse("GET / HTTP/1.1\r\n", out, consumed), NearbyHello::Parse::invalid);
    QByteArray longName = NearbyHello::magic + QByteArray(32, 'k') + char(64) + QByteArray(64, 'n');
    EXPECT_EQ(NearbyHello::parse(longName, out, consumed), NearbyHello::Parse::invalid);
    QByteArray badUtf8 = NearbyHello::magic + QByteArray(32, 'k') + char(2) + QByteArray("\xC3\x28");
    EXPECT_EQ(NearbyHello::parse(badUtf8, out, consumed), NearbyHello::Parse::invalid);
}

TEST(NearbyHello, CutsLongNamesAtACharacterBoundary)
{
    const NearbyHello hello{QByteArray(32, 'k'), QString(40, QChar(0x00E9))};   // 80 bytes of UTF-8
    NearbyHello out;
    qsizetype consumed = 0;
    ASSERT_EQ(NearbyHello::parse(hello.encode(), out, consumed), NearbyHello::Parse::done);
    EXPECT_EQ(out.displayName, QString(31, QChar(0x00E9)));
}

} // namespace
