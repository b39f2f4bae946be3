#include "platform/NearbyCipher.h"

#include "platform/NearbyFrameReader.h"

#include <QtEndian>
#include <sodium.h>

namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
}

QByteArray nonceFor(quint64 counter)
{
    QByteArray nonce(crypto_aead_chacha20poly1305_ietf_NPUBBYTES, '\0');
    qToLittleEndian(counter, nonce.data() + 4);
    return nonce;
}

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

} // namespace

NearbyCipher::KeyPair NearbyCipher::KeyPair::generate()
{
    ensureSodium();
    KeyPair pair;
    pair.publicKey = QByteArray(crypto_kx_PUBLICKEYBYTES, Qt::Uninitialized);
    pair.secretKey = QByteArray(crypto_kx_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_kx_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                      reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

std::optional<NearbyCipher> NearbyCipher::forClient(const KeyPair &own, const QByteArray &serverPublicKey)
{
    ensureSodium();
    if (serverPublicKey.size() != crypto_kx_PUBLICKEYBYTES || own.publicKey.size() != crypto_kx_PUBLICKEYBYTES ||
        own.secretKey.size() != crypto_kx_SECRETKEYBYTES)
        return std::nullopt;
    QByteArray rx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized), tx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized);
    if (crypto_kx_client_session_keys(reinterpret_cast<unsigned char *>(rx.data()),
                                      reinterpret_cast<unsigned char *>(tx.data()), bytes(own.publicKey),
                                      bytes(own.secretKey), bytes(serverPublicKey)) != 0)
        return std::nullopt;
    return NearbyCipher(rx, tx);
}

std::optional<NearbyCipher> NearbyCipher::forServer(const KeyPair &own, const QByteArray &clientPublicKey)
{
    ensureSodium();
    if (clientPublicKey.size() != crypto_kx_PUBLICKEYBYTES || own.publicKey.size() != crypto_kx_PUBLICKEYBYTES ||
        own.secretKey.size() != crypto_kx_SECRETKEYBYTES)
        return std::nullopt;
    QByteArray rx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized), tx(crypto_kx_SESSIONKEYBYTES, Qt::Uninitialized);
    if (crypto_kx_server_session_keys(reinterpret_cast<unsigned char *>(rx.data()),
                                      reinterpret_cast<unsigned char *>(tx.data()), bytes(own.publicKey),
                                      bytes(own.secretKey), bytes(clientPublicKey)) != 0)
        return std::nullopt;
    return NearbyCipher(rx, tx);
}

QByteArray NearbyCipher::sealFrame(const QByteArray &message)
{
    const QByteArray header = NearbyFrameReader::header(quint32(message.size() + tagSize));
    QByteArray frame = header;
    frame.resize(header.size() + message.size() + tagSize);
    unsigned long long written = 0;
    const QByteArray nonce = nonceFor(m_sent++);
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(frame.data() + header.size()),
                                              &written, bytes(message), message.size(), bytes(header),
                                              header.size(), nullptr, bytes(nonce), bytes(m_tx));
    return frame;
}

std::optional<QByteArray> NearbyCipher::openFrame(const QByteArray &body)
{
    if (body.size() < tagSize)
        return std::nullopt;
    const QByteArray header = NearbyFrameReader::header(quint32(body.size()));
    QByteArray message(body.size() - tagSize, Qt::Uninitialized);
    unsigned long long length = 0;
    const QByteArray nonce = nonceFor(m_received);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(message.data()), &length,
                                                  nullptr, bytes(body), body.size(), bytes(header), header.size(),
                                                  bytes(nonce), bytes(m_rx)) != 0)
        return std::nullopt;
    ++m_received;
    return message;
}
