/*
 * Checks the wire protocol between two nearby devices from the bottom up: cutting a byte stream
 * into frames, the hello message, the keyed handshake, and the cipher that seals frames
 * afterwards. The handshake objects do no I/O here: a test moves bytes by passing one side's
 * takeOutput to the other side's feed, so it can split, alter or replace them on the way. Once a
 * side reports done, takeCipher yields the cipher for the frames that follow. One test rebuilds
 * the client from plain libsodium calls, which pins the exact byte layout and key derivation, so a
 * change made on both sides at once still shows up.
 */
#include "platform/NearbyCipher.h"
#include "platform/NearbyFrameReader.h"
#include "platform/NearbyHandshake.h"
#include "platform/NearbyHello.h"
#include "platform/NearbyLink.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <functional>
#include <optional>

namespace {

// The header counts the body only, so a 20-byte body makes 24 bytes on the wire.
QByteArray frame(const QByteArray &body) { return NearbyFrameReader::header(quint32(body.size())) + body; }

TEST(NearbyFrameReader, ReassemblesFramesFromAnyPieces)
{
    // The three frames take 24 + 21 + 20 = 65 bytes. The last body is 16 bytes, exactly the lower
    // limit given to the reader below.
    const QByteArray stream = frame(QByteArray(20, 'a')) + frame(QByteArray(17, 'b')) + frame(QByteArray(16, 'c'));
    // Pieces of 1 and 3 bytes split the 4-byte header itself, 7 puts the end of one frame and the
    // start of the next in one piece, and the full size delivers all three frames in one append.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        NearbyFrameReader reader(16, 100);
        // The last piece may be short: with 7 bytes, nine pieces cover 63 and mid() cuts the tenth
        // to the remaining 2.
        for (qsizetype at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.append(stream.mid(at, piece)));
        EXPECT_EQ(reader.takeFrame(), QByteArray(20, 'a')) << piece;
        EXPECT_EQ(reader.takeFrame(), QByteArray(17, 'b')) << piece;
        EXPECT_EQ(reader.takeFrame(), QByteArray(16, 'c')) << piece;
        // An empty optional means that no complete frame is left, which differs from a frame with
        // an empty body.
        EXPECT_FALSE(reader.takeFrame()) << piece;
    }
}

TEST(NearbyFrameReader, RefusesLengthsOutsideTheLimitsOnTheHeaderAlone)
{
    struct Case {
        quint32 length;
        bool ok;
    };
    // Both limits are inclusive, so each is tried together with its neighbour outside. The largest
    // quint32 must be refused too, not wrap into a small or negative length.
    for (const Case c :
         {Case{16, true}, Case{15, false}, Case{100, true}, Case{101, false}, Case{0xFFFFFFFFu, false}}) {
        NearbyFrameReader reader(16, 100);
        // Only the header: a refused length fails before any body byte is there.
        EXPECT_EQ(reader.append(NearbyFrameReader::header(c.length)), c.ok) << c.length;
        EXPECT_EQ(reader.failed(), !c.ok);
        // A failure is final. These 16 bytes would be a body of allowed size, but after a bad
        // length the reader no longer knows where a frame starts.
        if (!c.ok)
            EXPECT_FALSE(reader.append(QByteArray(16, 'x')));
    }
}

QByteArray key(char fill) { return QByteArray(32, fill); }

// Runs both handshakes against each other, optionally changing what travels, and
// returns the bytes of the second message as they were sent.
struct HandshakePair {
    HandshakePair(const QByteArray &clientKey, const QByteArray &serverKey)
        : client(NearbyHandshake::Role::client, clientKey, QStringLiteral("Tavrune-PHONE1")),
          server(NearbyHandshake::Role::server, serverKey, QStringLiteral("Tavrune-HOST01"))
    {
    }

    // Round one carries the client's hello up and the server's hello with its confirmation down;
    // round two carries the client's confirmation up. The third round gives anything unexpected a
    // chance to travel. A hook runs on each non-empty message in its direction, so toServer would
    // see the confirmation as well as the hello.
    void run(const std::function<void(QByteArray &)> &toServer = {},
             const std::function<void(QByteArray &)> &toClient = {})
    {
        for (int round = 0; round < 3; ++round) {
            QByteArray up = client.takeOutput();
            if (toServer && !up.isEmpty())
                toServer(up);
            server.feed(up);
            QByteArray down = server.takeOutput();
            if (toClient && !down.isEmpty())
                toClient(down);
            client.feed(down);
        }
    }

    NearbyHandshake client;
    NearbyHandshake server;
};

TEST(NearbyHandshake, SidesWithTheSameKeyAgreeOnBothDirections)
{
    HandshakePair pair(key('p'), key('p'));
    pair.run();
    ASSERT_EQ(pair.client.status(), NearbyHandshake::Status::done);
    ASSERT_EQ(pair.server.status(), NearbyHandshake::Status::done);
    EXPECT_EQ(pair.client.peerName(), QStringLiteral("Tavrune-HOST01"));
    EXPECT_EQ(pair.server.peerName(), QStringLiteral("Tavrune-PHONE1"));
    auto client = pair.client.takeCipher();
    auto server = pair.server.takeCipher();
    ASSERT_TRUE(client && server);
    // sealFrame returns header and body together, while openFrame takes the body alone, as the
    // frame reader would deliver it.
    const auto body = [](const QByteArray &f) { return f.mid(NearbyFrameReader::headerSize); };
    EXPECT_EQ(server->openFrame(body(client->sealFrame("up"))), QByteArray("up"));
    EXPECT_EQ(client->openFrame(body(server->sealFrame("down"))), QByteArray("down"));
    // A frame does not open in its own direction.
    EXPECT_FALSE(client->openFrame(body(client->sealFrame("echo"))));
}

// A client made from libsodium calls alone, following the description of the handshake
// at the top of TcpNearbyLink.h, joins the server side: the description is the protocol.
TEST(NearbyHandshake, AClientBuiltFromTheDescriptionJoins)
{
    // libsodium works on unsigned char pointers: u gives a writable one and c a read-only one. The
    // pointers live only as long as the array, so temporaries are passed straight into the call
    // that uses them.
    const auto u = [](QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); };
    const auto c = [](const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); };
    // A 32-byte BLAKE2b hash. Without k it is a plain hash, with a null key of length 0; with k it
    // is keyed, which is how the pairing key enters the derivation.
    const auto h = [&](const QByteArray &message, const QByteArray &k = {}) {
        QByteArray out(32, '\0');
        crypto_generichash(u(out), 32, c(message), message.size(), k.isEmpty() ? nullptr : c(k), k.size());
        return out;
    };
    QByteArray e(32, '\0'), s(32, '\0');
    crypto_kx_keypair(u(e), u(s));
    // The hello is 8 bytes of magic, the 32-byte public key, one length byte and the name, here 8
    // + 32 + 1 + 5 = 46 bytes.
    const QByteArray helloC = "WNDLINK2" + e + char(5) + "phone";

    NearbyHandshake server(NearbyHandshake::Role::server, key('p'), QStringLiteral("Tavrune-HOST01"));
    EXPECT_EQ(server.feed(helloC), helloC.size());
    const QByteArray answer = server.takeOutput();
    // The length byte sits at 8 + 32 = 40 and the name starts at 41. For "Tavrune-HOST01" it is
    // 14, so the whole answer is 41 + 14 + 32 = 87 bytes, the last 32 being the server's
    // confirmation.
    const int nameLength = quint8(answer.at(40));
    ASSERT_EQ(answer.size(), 41 + nameLength + 32);
    const QByteArray helloS = answer.left(41 + nameLength);
    EXPECT_EQ(helloS.mid(41), QByteArray("Tavrune-HOST01"));

    QByteArray rx(32, '\0'), tx(32, '\0');
    // The client's rx equals the server's tx and the other way round, which gives each direction
    // its own secret. The call returns non-zero for a public key it cannot use.
    ASSERT_EQ(crypto_kx_client_session_keys(u(rx), u(tx), c(e), c(s), c(helloS.mid(8, 32))), 0);
    // The pairing key is not used directly: L is derived from it under a label, and L then keys
    // the hashes for the traffic and confirmation keys.
    const QByteArray L = h("WNDLINK2 link key", key('p'));
    // T covers both hellos byte for byte, client first. A changed name or key in either one gives
    // the two sides different values of T, and so different keys.
    const QByteArray T = h(helloC + helloS);
    const QByteArray s2c = h("s2c" + rx + T, L);
    // The order is the client's tx, then its rx. The server holds the same two secrets under
    // swapped names and has to hash them in this same order.
    const QByteArray confirmKey = h("confirm" + tx + rx + T, L);
    QByteArray message = "server" + T;
    EXPECT_EQ(crypto_auth_hmacsha512256_verify(c(answer.right(32)), c(message), message.size(), c(confirmKey)), 0);
    message = "client" + T;
    QByteArray confirm(32, '\0');
    crypto_auth_hmacsha512256(u(confirm), c(message), message.size(), c(confirmKey));
    EXPECT_EQ(server.feed(confirm), 32);
    ASSERT_EQ(server.status(), NearbyHandshake::Status::done);

    // The welcome: frame 0 from the server, an empty message under k_s2c.
    auto cipher = server.takeCipher();
    const QByteArray welcome = cipher->sealFrame({});
    // An empty message still carries a 16-byte tag, and the header counts the tag: 16 is hex 10.
    ASSERT_EQ(welcome.size(), 4 + 16);
    EXPECT_EQ(welcome.left(4), QByteArray::fromHex("00000010"));
    // The nonce for frame 0 is twelve zero bytes. Each direction has its own key, so both may
    // start from it.
    const QByteArray nonce(12, '\0');
    // Starts at 1 so that the check for 0 below shows that the decryption really set it.
    unsigned long long length = 1;
    QByteArray none(1, '\0');
    EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(u(none), &length, nullptr, c(welcome) + 4, 16, c(welcome), 4,
                                                        c(nonce), c(s2c)),
              0);
    EXPECT_EQ(length, 0u);

    // The client's frame 0: "hi" under k_c2s, the header as additional data.
    const QByteArray c2s = h("c2s" + tx + T, L);
    // Two bytes of text and 16 of tag make 18, hex 12.
    const QByteArray header = QByteArray::fromHex("00000012");
    QByteArray sealed(2 + 16, '\0');
    unsigned long long sealedLength = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(u(sealed), &sealedLength, c(QByteArray("hi")), 2, c(header), 4, nullptr,
                                              c(nonce), c(c2s));
    // Only the sealed body is passed in, so the cipher has to rebuild the header from its length,
    // 18, to check it as additional data.
    EXPECT_EQ(cipher->openFrame(sealed), QByteArray("hi"));
}

TEST(NearbyHandshake, FailsWithoutTheKeyOrWhenAnythingInTransitChanges)
{
    // Flips the lowest bit of one byte. In the name this turns 'T' into 'U', still valid UTF-8, so
    // the hello parses and it is the handshake that has to notice the change.
    const auto flip = [](qsizetype at) { return [at](QByteArray &b) { b[at] = char(b[at] ^ 1); }; };
    const qsizetype keyAt = NearbyHello::magic.size();
    // The name offset, 41, lies beyond the end of a 32-byte confirmation. The hook can use it
    // because the client fails on the server's answer and sends no second message.
    const qsizetype nameAt = NearbyHello::fixedSize;
    struct Case {
        const char *name;
        QByteArray serverKey;
        std::function<void(QByteArray &)> toServer, toClient;
    };
    const Case cases[] = {
        {"another pairing key", key('q'), {}, {}},
        {"client's ephemeral key replaced", key('p'), flip(keyAt), {}},
        {"client's name changed", key('p'), flip(nameAt), {}},
        {"server's ephemeral key replaced", key('p'), {}, flip(keyAt)},
        {"server's confirmation changed", key('p'), {}, [](QByteArray &b) { b[b.size() - 1] ^= 1; }},
    };
    for (const Case &c : cases) {
        HandshakePair pair(key('p'), c.serverKey);
        pair.run(c.toServer, c.toClient);
        // The client checks the server's proof first and closes without proving itself.
        EXPECT_EQ(pair.client.status(), NearbyHandshake::Status::failed) << c.name;
        EXPECT_FALSE(pair.client.takeCipher()) << c.name;
        // Not compared with failed: the client goes silent after its own failure, so the server
        // may simply still be waiting for a confirmation.
        EXPECT_NE(pair.server.status(), NearbyHandshake::Status::done) << c.name;
        EXPECT_FALSE(pair.server.takeCipher()) << c.name;
    }
}

TEST(NearbyHandshake, ServerRefusesConfirmationsThatDoNotProveTheKey)
{
    struct Case {
        const char *name;
        // Receives the server's whole answer, so that a case can build its confirmation from it.
        std::function<QByteArray(const QByteArray &serverMessage)> confirm;
    };
    const Case cases[] = {
        {"random bytes", [](const QByteArray &) { return QByteArray(32, 'r'); }},
        // Its own confirmation sent back: the role in the tag tells them apart.
        {"the server's own confirmation", [](const QByteArray &m) { return m.right(32); }},
    };
    for (const Case &c : cases) {
        NearbyHandshake client(NearbyHandshake::Role::client, key('q'), QStringLiteral("stranger"));
        NearbyHandshake server(NearbyHandshake::Role::server, key('p'), QStringLiteral("Tavrune-HOST01"));
        server.feed(client.takeOutput());
        // A hello says nothing about the pairing key, so the server cannot refuse the stranger
        // yet. Only the confirmation decides.
        ASSERT_EQ(server.status(), NearbyHandshake::Status::waiting) << c.name;
        const QByteArray reply = server.takeOutput();
        // The 32 bytes count as consumed even though they are refused; the result shows in the
        // status, not in the return value.
        EXPECT_EQ(server.feed(c.confirm(reply)), 32) << c.name;
        EXPECT_EQ(server.status(), NearbyHandshake::Status::failed) << c.name;
        EXPECT_FALSE(server.takeCipher()) << c.name;
    }
}

TEST(NearbyHandshake, TakesOnlyItsOwnBytesInAnyPieces)
{
    NearbyHandshake client(NearbyHandshake::Role::client, key('p'), QStringLiteral("Tavrune-PHONE1"));
    NearbyHandshake server(NearbyHandshake::Role::server, key('p'), QStringLiteral("Tavrune-HOST01"));
    // One byte at a time up, everything at once (with frames behind it) down.
    const QByteArray hello = client.takeOutput();
    for (char byte : hello)
        ASSERT_EQ(server.feed(&byte, 1), 1);
    const QByteArray down = server.takeOutput() + "frames";
    // Feed stops at the end of the handshake and reports what it used. The 6 bytes of "frames"
    // stay with the caller, who must pass them on to the frame reader or they would be lost.
    EXPECT_EQ(client.feed(down), down.size() - 6);
    ASSERT_EQ(client.status(), NearbyHandshake::Status::done);
    const QByteArray up = client.takeOutput() + "more";
    EXPECT_EQ(up.size(), NearbyHandshake::confirmSize + 4);
    EXPECT_EQ(server.feed(up), NearbyHandshake::confirmSize);
    EXPECT_EQ(server.status(), NearbyHandshake::Status::done);
    // Once done, the handshake takes nothing more, as later bytes belong to frames.
    EXPECT_EQ(server.feed("late"), 0);
}

TEST(NearbyHandshake, RefusesMalformedOrUnusableHellos)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QByteArray zeroKey = NearbyHello::magic + QByteArray(32, '\0') + char(1) + "x";   // no shared secret
    // The 64 is followed by no name bytes at all: the length alone must lead to refusal, rather
    // than to waiting for a name that is too long.
    const Case cases[] = {
        {"HTTP request", "GET / HTTP/1.1\r\n"},
        {"older protocol", "WNDLINK1" + QByteArray(33, 'k')},
        {"name over 63 bytes", NearbyHello::magic + QByteArray(32, 'k') + char(64)},
        {"name not UTF-8", NearbyHello::magic + QByteArray(32, 'k') + char(2) + "\xC3\x28"},
        {"name ending in a cut sequence", NearbyHello::magic + QByteArray(32, 'k') + char(3) + "ab\xC3"},
        {"low-order public key", zeroKey},
    };
    for (const Case &c : cases) {
        NearbyHandshake server(NearbyHandshake::Role::server, key('p'), QStringLiteral("Tavrune-HOST01"));
        server.feed(c.bytes);
        EXPECT_EQ(server.status(), NearbyHandshake::Status::failed) << c.name;
        EXPECT_TRUE(server.takeOutput().isEmpty()) << c.name;
    }
    // A pairing key of 16 bytes instead of 32 fails on construction, before any feed, and no hello
    // goes out.
    NearbyHandshake keyless(NearbyHandshake::Role::client, QByteArray(16, 'k'), QStringLiteral("x"));
    EXPECT_EQ(keyless.status(), NearbyHandshake::Status::failed);
    EXPECT_TRUE(keyless.takeOutput().isEmpty());
}

TEST(NearbyCipher, EveryFrameOpensOnceInOrder)
{
    // The two keys are swapped between the sides, so that what one seals with is what the other
    // opens with.
    auto client = NearbyCipher::fromKeys(key('r'), key('t'));
    auto server = NearbyCipher::fromKeys(key('t'), key('r'));
    ASSERT_TRUE(client && server);
    EXPECT_FALSE(NearbyCipher::fromKeys(key('r'), QByteArray(31, 't')));

    const QByteArray first = client->sealFrame("first");
    const QByteArray second = client->sealFrame("second");
    const auto body = [](const QByteArray &f) { return f.mid(NearbyFrameReader::headerSize); };
    // 4 + 5 + 16 = 25 bytes.
    EXPECT_EQ(first.size(), NearbyFrameReader::headerSize + 5 + NearbyCipher::tagSize);

    // Out of order and replayed frames do not open.
    EXPECT_FALSE(server->openFrame(body(second)));
    // The refused second frame did not move the receiving counter, or the first would no longer
    // open here. Only a frame that opens advances it.
    EXPECT_EQ(server->openFrame(body(first)), QByteArray("first"));
    EXPECT_FALSE(server->openFrame(body(first)));
    EXPECT_EQ(server->openFrame(body(second)), QByteArray("second"));

    QByteArray damaged = body(client->sealFrame("x"));
    damaged[0] = char(damaged[0] ^ 1);
    EXPECT_FALSE(server->openFrame(damaged));
    // Five bytes are fewer than the 16-byte tag and must be refused before a text length is worked
    // out from them.
    EXPECT_FALSE(server->openFrame(QByteArray(5, 'x')));
}

TEST(NearbyHello, RoundTripsAndRejectsMalformedStarts)
{
    const NearbyHello hello{QByteArray(32, 'k'), QStringLiteral("Tavrune-ABC123")};
    const QByteArray bytes = hello.encode() + "rest";
    NearbyHello out;
    qsizetype consumed = 0;
    // Ten bytes hold the magic and 2 bytes of the key: correct so far, but incomplete.
    EXPECT_EQ(NearbyHello::parse(bytes.left(10), out, consumed), NearbyHello::Parse::needMore);
    ASSERT_EQ(NearbyHello::parse(bytes, out, consumed), NearbyHello::Parse::done);
    EXPECT_EQ(out.publicKey, hello.publicKey);
    EXPECT_EQ(out.displayName, hello.displayName);
    EXPECT_EQ(bytes.mid(consumed), QByteArray("rest"));

    // At 16 bytes this is also shorter than a hello, yet it is invalid rather than needMore, since
    // the magic already differs. Waiting for more would leave a foreign client hanging.
    EXPECT_EQ(NearbyHello::parse("GET / HTTP/1.1\r\n", out, consumed), NearbyHello::Parse::invalid);
    // All 64 name bytes are present, so the refusal comes from the 63-byte limit and not from
    // missing input.
    QByteArray longName = NearbyHello::magic + QByteArray(32, 'k') + char(64) + QByteArray(64, 'n');
    EXPECT_EQ(NearbyHello::parse(longName, out, consumed), NearbyHello::Parse::invalid);
    QByteArray badUtf8 = NearbyHello::magic + QByteArray(32, 'k') + char(2) + QByteArray("\xC3\x28");
    EXPECT_EQ(NearbyHello::parse(badUtf8, out, consumed), NearbyHello::Parse::invalid);
}

TEST(NearbyHello, NamesMustBeWellFormedUtf8ToTheLastByte)
{
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QString> read;   // none: the hello is refused
    } cases[] = {
        {"plain", "Tavrune-ABC123", QStringLiteral("Tavrune-ABC123")},
        {"empty", "", QString()},
        {"two-byte sequence", "caf\xC3\xA9", QStringLiteral(u"caf\u00E9")},
        {"four-byte sequence", "\xF0\x9F\x98\x80", QStringLiteral(u"\U0001F600")},
        {"leading U+FEFF is kept", "\xEF\xBB\xBFx", QStringLiteral(u"\uFEFFx")},
        {"two-byte sequence cut at the end", "ab\xC3", std::nullopt},
        {"three-byte sequence cut at the end", "ab\xE2\x82", std::nullopt},
        {"four-byte sequence cut at the end", "ab\xF0\x9F\x98", std::nullopt},
        {"lone continuation byte", "ab\x80", std::nullopt},
        {"bad continuation", "\xC3\x28", std::nullopt},
        {"overlong form", "\xC0\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The length byte counts UTF-8 bytes, not characters: "café" is 5. A sequence cut at the
        // end therefore lies at the end of the declared name, and parse must call it invalid
        // instead of asking for more.
        const QByteArray hello = NearbyHello::magic + QByteArray(32, 'k') + char(c.bytes.size()) + c.bytes;
        NearbyHello out;
        qsizetype consumed = 0;
        const NearbyHello::Parse parsed = NearbyHello::parse(hello, out, consumed);
        if (!c.read) {
            EXPECT_EQ(parsed, NearbyHello::Parse::invalid);
            continue;
        }
        ASSERT_EQ(parsed, NearbyHello::Parse::done);
        EXPECT_EQ(out.displayName, *c.read);
        EXPECT_EQ(consumed, hello.size());
    }
}

TEST(NearbyHello, CutsLongNamesAtACharacterBoundary)
{
    // The limit is 63 bytes and each character takes 2. Thirty-one fit in 62 bytes; cutting at 63
    // would leave half of the next one, which parse refuses.
    const NearbyHello hello{QByteArray(32, 'k'), QString(40, QChar(0x00E9))};   // 80 bytes of UTF-8
    NearbyHello out;
    qsizetype consumed = 0;
    ASSERT_EQ(NearbyHello::parse(hello.encode(), out, consumed), NearbyHello::Parse::done);
    EXPECT_EQ(out.displayName, QString(31, QChar(0x00E9)));
}

}   // namespace
