/*
 * Turns stream bytes into whole frames. append alternates between filling m_header and filling
 * m_body, with m_expected telling which, and queues complete bodies for takeFrame.
 */
#include "platform/NearbyFrameReader.h"

#include <QtEndian>
#include <algorithm>

NearbyFrameReader::NearbyFrameReader(qsizetype minimumLength, qsizetype maximumLength)
    : m_minimum(minimumLength), m_maximum(maximumLength)
{
}

QByteArray NearbyFrameReader::header(quint32 length)
{
    QByteArray bytes(headerSize, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

bool NearbyFrameReader::append(const char *data, qsizetype size)
{
    // One call may finish several frames or only part of one. Given 00 00 00 03 and two body
    // bytes, it sets m_expected to 3 and stores the two; the next byte completes the frame.
    while (!m_failed && size > 0) {
        if (m_expected < 0) {
            const int take = int(std::min<qsizetype>(headerSize - m_headerFilled, size));
            std::copy_n(data, take, m_header + m_headerFilled);
            m_headerFilled += take;
            data += take;
            size -= take;
            if (m_headerFilled < headerSize)
                break;
            const qsizetype length = qFromBigEndian<quint32>(m_header);
            if (length < m_minimum || length > m_maximum) {
                // Failure is permanent, as the start of the next frame can no longer be found.
                m_failed = true;
                break;
            }
            m_expected = length;
            m_headerFilled = 0;
            m_body.clear();
        }
        // Grow with what actually arrived, never by the announced length.
        const qsizetype take = std::min(m_expected - m_body.size(), size);
        m_body.append(data, take);
        data += take;
        size -= take;
        if (m_body.size() == m_expected) {
            m_ready.push_back(std::move(m_body));
            m_body = QByteArray();
            m_expected = -1;
        }
    }
    return !m_failed;
}

// Frames completed before a failure can still be taken.
std::optional<QByteArray> NearbyFrameReader::takeFrame()
{
    if (m_ready.empty())
        return std::nullopt;
    QByteArray frame = std::move(m_ready.front());
    m_ready.pop_front();
    return frame;
}
