#pragma once

#include <QByteArray>
#include <deque>
#include <optional>

// Splits the byte stream of one link connection into frames: a 4-byte big-endian
// length, then that many bytes. A length over the limit (or under the minimum) makes
// the stream invalid before any buffer for it is made; the connection must then be
// dropped. Bytes arrive in any pieces.
class NearbyFrameReader {
public:
    static constexpr int headerSize = 4;

    NearbyFrameReader(qsizetype minimumLength, qsizetype maximumLength);

    // False once the stream is invalid; later bytes are ignored.
    bool append(const char *data, qsizetype size);
    bool append(const QByteArray &bytes) { return append(bytes.constData(), bytes.size()); }
    // The next complete frame body, oldest first.
    std::optional<QByteArray> takeFrame();
    bool failed() const { return m_failed; }
    // True while part of a frame (its header included) has arrived and the rest has not.
    bool midFrame() const { return m_headerFilled > 0 || m_expected >= 0; }
    // The length of the frame being read; -1 until its header is complete.
    qsizetype expectedLength() const { return m_expected; }

    static QByteArray header(quint32 length);

private:
    qsizetype m_minimum;
    qsizetype m_maximum;
    char m_header[headerSize] = {};
    int m_headerFilled = 0;
    qsizetype m_expected = -1;
    QByteArray m_body;
    std::deque<QByteArray> m_ready;
    bool m_failed = false;
};
