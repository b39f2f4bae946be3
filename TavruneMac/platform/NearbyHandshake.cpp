/*
 * Agrees on session keys with a peer and proves that both sides hold the same pairing key. The
 * client sends its hello, the server answers with its own hello and a confirmation, and the client
 * replies with its confirmation. feed collects as many bytes as wanted() asks for, and step checks
 * them, fills m_output and advances m_stage. deriveKeys combines the ephemeral exchange with the
 * pairing key, and success ends with m_cipher made and the intermediate keys wiped.
 */
#include "platform/NearbyHandshake.h"

#include "platform/NearbyHello.h"
#include "platform/NearbyLink.h"

#include <sodium.h>

namespace {

constexpr int keySize = 32;
const QByteArray linkKeyContext = QByteArrayLiteral("WNDLINK2 link key");

unsigned char *writable(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

// BLAKE2b with a 32-byte output, keyed when a key is given.
QByteArray blake2b(const QByteArray &message, const QByteArray &key = {})
{
    QByteArray out(keySize, Qt::Uninitialized);
    crypto_generichash(writable(out), size_t(out.size()), bytes(message), quint64(message.size()),
                       key.isEmpty() ? nullptr : bytes(key), size_t(key.size()));
    return out;
}

void wipe(QByteArray &b)
{
    if (!b.isEmpty())
        sodium_memzero(b.data(), size_t(b.size()));
    b.clear();
}

}   // namespace

NearbyHandshake::NearbyHandshake(Role role, const QByteArray &pairingKey, const QString &displayName)
    : m_role(role), m_stage(role == Role::client ? Stage::serverHello : Stage::clientHello)
{
    if (pairingKey.size() != keySize || sodium_init() < 0) {
        fail();
        return;
    }
    // Only this derived key is kept as a member, not the pairing key.
    m_linkKey = blake2b(linkKeyContext, pairingKey);
    m_publicKey = QByteArray(crypto_kx_PUBLICKEYBYTES, Qt::Uninitialized);
    m_secretKey = QByteArray(crypto_kx_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_kx_keypair(writable(m_publicKey), writable(m_secretKey));
    m_ownHello = NearbyHello{m_publicKey, displayName}.encode();
    // The client speaks first, so its output is ready after construction. The server's stays empty
    // until a client hello has been accepted.
    if (role == Role::client) {
        m_clientHello = m_ownHello;
        m_output = m_ownHello;
    }
}

NearbyHandshake::~NearbyHandshake()
{
    for (QByteArray *secret : {&m_linkKey, &m_secretKey, &m_confirmKey, &m_c2s, &m_s2c})
        wipe(*secret);
}

void NearbyHandshake::fail()
{
    // Leaving Status::waiting makes feed take no more bytes, so a failed handshake cannot be
    // resumed.
    m_status = Status::failed;
    m_stage = Stage::finished;
    m_buffer.clear();
    m_output.clear();
    m_cipher.reset();
    for (QByteArray *secret : {&m_linkKey, &m_secretKey, &m_confirmKey, &m_c2s, &m_s2c})
        wipe(*secret);
}

qsizetype NearbyHandshake::wanted() const
{
    if (m_stage == Stage::clientConfirm)
        return confirmSize - m_buffer.size();
    if (m_buffer.size() < NearbyHello::fixedSize)
        return NearbyHello::fixedSize - m_buffer.size();
    // The last byte of the fixed part is the length of the name after it, so the full size is
    // known only once that part is in. The cast to quint8 keeps a length such as 200 from turning
    // negative.
    const qsizetype whole = NearbyHello::fixedSize + quint8(m_buffer.at(NearbyHello::fixedSize - 1))
        + (m_stage == Stage::serverHello ? confirmSize : 0);
    return whole - m_buffer.size();
}

// Returns how many bytes were used. Bytes after the end of the handshake are left to the caller,
// since they already belong to what follows on the connection.
qsizetype NearbyHandshake::feed(const char *data, qsizetype size)
{
    qsizetype used = 0;
    while (m_status == Status::waiting && used < size) {
        const qsizetype take = std::min(wanted(), size - used);
        m_buffer.append(data + used, take);
        used += take;
        step();
    }
    return used;
}

bool NearbyHandshake::deriveKeys(const QByteArray &peerPublicKey, const QByteArray &serverHello)
{
    QByteArray rx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized), tx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized);
    const int failed = m_role == Role::client
        ? crypto_kx_client_session_keys(writable(rx), writable(tx), bytes(m_publicKey), bytes(m_secretKey),
                                        bytes(peerPublicKey))
        : crypto_kx_server_session_keys(writable(rx), writable(tx), bytes(m_publicKey), bytes(m_secretKey),
                                        bytes(peerPublicKey));
    // Wiped whether or not the exchange worked, so the keys can be derived only once per object.
    wipe(m_secretKey);
    if (failed != 0)
        return false;   // a low-order point gives no shared secret
    // What the client sends is what the server receives, so both sides name the same key c2s and
    // feed identical input to the hashes below.
    QByteArray &c2s = m_role == Role::client ? tx : rx;
    QByteArray &s2c = m_role == Role::client ? rx : tx;
    // Both hellos whole: the ephemeral keys, the names and which side sent what.
    m_transcript = blake2b(m_clientHello + serverHello);
    // The different labels give three unrelated keys from the same exchange. Since m_linkKey keys
    // each hash, a peer with another pairing key gets other results.
    QByteArray input = "c2s" + c2s + m_transcript;
    m_c2s = blake2b(input, m_linkKey);
    wipe(input);
    input = "s2c" + s2c + m_transcript;
    m_s2c = blake2b(input, m_linkKey);
    wipe(input);
    input = "confirm" + c2s + s2c + m_transcript;
    m_confirmKey = blake2b(input, m_linkKey);
    wipe(input);
    wipe(rx);
    wipe(tx);
    wipe(m_linkKey);
    return true;
}

QByteArray NearbyHandshake::confirmation(const char *role) const
{
    // The role is part of the message, so a side's own confirmation sent back to it does not pass
    // as the peer's.
    const QByteArray message = QByteArray(role) + m_transcript;
    QByteArray tag(crypto_auth_hmacsha512256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha512256(writable(tag), bytes(message), quint64(message.size()), bytes(m_confirmKey));
    return tag;
}

void NearbyHandshake::step()
{
    if (m_stage != Stage::clientConfirm) {
        // Compares as much of the magic as has arrived: with 3 bytes in the buffer, only its first
        // 3 count. A foreign protocol is thus refused without waiting for a whole hello.
        const qsizetype known = std::min<qsizetype>(m_buffer.size(), NearbyHello::magic.size());
        if (m_buffer.left(known) != NearbyHello::magic.left(known))
            return fail();
        // Checked before wanted() relies on the length, so an overlong name is refused before any
        // of it is read.
        if (m_buffer.size() >= NearbyHello::fixedSize
            && quint8(m_buffer.at(NearbyHello::fixedSize - 1)) > NearbyLink::maxDisplayNameBytes)
            return fail();
    }
    if (wanted() > 0)
        return;

    switch (m_stage) {
    case Stage::clientHello: {   // server side
        NearbyHello hello;
        qsizetype consumed = 0;
        if (NearbyHello::parse(m_buffer, hello, consumed) != NearbyHello::Parse::done)
            return fail();
        // Stored before deriveKeys, which hashes it into the transcript. The exchange also empties
        // the buffer for the client's confirmation.
        m_clientHello = std::exchange(m_buffer, {});
        m_peerName = hello.displayName;
        if (!deriveKeys(hello.publicKey, m_ownHello))
            return fail();
        m_output = m_ownHello + confirmation("server");
        m_stage = Stage::clientConfirm;
        return;
    }
    case Stage::serverHello: {   // client side
        // The hello is kept exactly as received, because both sides must hash the same bytes.
        const QByteArray serverHello = m_buffer.left(m_buffer.size() - confirmSize);
        const QByteArray confirm = m_buffer.right(confirmSize);
        m_buffer.clear();
        NearbyHello hello;
        qsizetype consumed = 0;
        if (NearbyHello::parse(serverHello, hello, consumed) != NearbyHello::Parse::done)
            return fail();
        m_peerName = hello.displayName;
        if (!deriveKeys(hello.publicKey, serverHello))
            return fail();
        const QByteArray message = "server" + m_transcript;
        // The comparison takes constant time. It also fails when either hello was changed on the
        // way, as the transcript then differs between the sides.
        if (crypto_auth_hmacsha512256_verify(bytes(confirm), bytes(message), quint64(message.size()),
                                             bytes(m_confirmKey))
            != 0)
            return fail();   // the other side does not hold the pairing key
        m_output = confirmation("client");
        // fromKeys takes the receive key first: the client receives on s2c and sends on c2s, and
        // the server below passes them the other way round.
        m_cipher = NearbyCipher::fromKeys(m_s2c, m_c2s);
        break;
    }
    case Stage::clientConfirm: {   // server side
        const QByteArray message = "client" + m_transcript;
        // The server accepts the peer only here; until this matches, its status stays waiting and
        // no cipher exists.
        const bool proven = crypto_auth_hmacsha512256_verify(bytes(m_buffer), bytes(message), quint64(message.size()),
                                                             bytes(m_confirmKey))
            == 0;
        m_buffer.clear();
        if (!proven)
            return fail();
        m_cipher = NearbyCipher::fromKeys(m_c2s, m_s2c);
        break;
    }
    case Stage::finished: return;
    }
    // Reached by both roles after a good confirmation; fail also clears the confirmation the
    // client has just put in m_output.
    if (!m_cipher)
        return fail();
    // The cipher holds its own copies of the two keys, so wiping these leaves it working.
    wipe(m_confirmKey);
    wipe(m_c2s);
    wipe(m_s2c);
    m_stage = Stage::finished;
    m_status = Status::done;
}
