/*
 * Seals and opens the nearby link's frames with libsodium's ChaCha20-Poly1305. sealFrame works
 * with m_tx and m_sent, openFrame with m_rx and m_received, so each direction has its own key and
 * count. Nonces are not sent: both ends count frames, so they must be opened in the order in which
 * they were sealed.
 */
#include "platform/NearbyCipher.h"

#include "platform/NearbyFrameReader.h"

#include <QtEndian>
#include <sodium.h>

namespace {

QByteArray nonceFor(quint64 counter)
{
    // The 12-byte nonce is four zero bytes followed by the counter in little-endian order, so
    // counter 1 sets only byte 4.
    QByteArray nonce(crypto_aead_chacha20poly1305_ietf_NPUBBYTES, '\0');
    qToLittleEndian(counter, nonce.data() + 4);
    return nonce;
}

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

void wipe(QByteArray &key)
{
    // Calling data() on shared bytes would first copy them, and the wipe would then clear the copy
    // instead of the key.
    if (!key.isEmpty() && !key.isDetached())
        key = QByteArray();   // another copy still holds the bytes; it wipes them
    else if (!key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
}

}   // namespace

std::optional<NearbyCipher> NearbyCipher::fromKeys(const QByteArray &receiveKey, const QByteArray &sendKey)
{
    if (receiveKey.size() != keySize || sendKey.size() != keySize || sodium_init() < 0)
        return std::nullopt;
    // Own copies, so that wiping them touches no one else's bytes.
    return NearbyCipher(QByteArray(receiveKey.constData(), keySize), QByteArray(sendKey.constData(), keySize));
}

// The source is left with empty keys and must not seal or open frames afterwards.
NearbyCipher::NearbyCipher(NearbyCipher &&other) noexcept
    : m_rx(std::exchange(other.m_rx, {})),
      m_tx(std::exchange(other.m_tx, {})),
      m_sent(other.m_sent),
      m_received(other.m_received)
{
}

NearbyCipher &NearbyCipher::operator=(NearbyCipher &&other) noexcept
{
    // Without this test a self-move would wipe the keys it is about to take.
    if (this != &other) {
        wipe(m_rx);
        wipe(m_tx);
        m_rx = std::exchange(other.m_rx, {});
        m_tx = std::exchange(other.m_tx, {});
        m_sent = other.m_sent;
        m_received = other.m_received;
    }
    return *this;
}

NearbyCipher::~NearbyCipher()
{
    wipe(m_rx);
    wipe(m_tx);
}

QByteArray NearbyCipher::sealFrame(const QByteArray &message)
{
    // The announced length includes the tag: a 10-byte message gives a header of 26 and a frame of
    // 30 bytes.
    const QByteArray header = NearbyFrameReader::header(quint32(message.size() + tagSize));
    QByteArray frame = header;
    frame.resize(header.size() + message.size() + tagSize);
    unsigned long long written = 0;
    // The counter moves on with every frame, as a nonce must not repeat under one key.
    const QByteArray nonce = nonceFor(m_sent++);
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(frame.data() + header.size()), &written,
                                              bytes(message), message.size(), bytes(header), header.size(), nullptr,
                                              bytes(nonce), bytes(m_tx));
    return frame;
}

std::optional<QByteArray> NearbyCipher::openFrame(const QByteArray &body)
{
    // Keeps the message size below from going negative.
    if (body.size() < tagSize)
        return std::nullopt;
    const QByteArray header = NearbyFrameReader::header(quint32(body.size()));
    QByteArray message(body.size() - tagSize, Qt::Uninitialized);
    unsigned long long length = 0;
    const QByteArray nonce = nonceFor(m_received);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(message.data()), &length, nullptr,
                                                  bytes(body), body.size(), bytes(header), header.size(), bytes(nonce),
                                                  bytes(m_rx))
        != 0)
        return std::nullopt;
    // Counted only after success, so a rejected body leaves the expected nonce unchanged.
    ++m_received;
    return message;
}
