// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/multipart_body_device.h"

#include <cstring>

namespace veskaro {

// Presents three byte ranges laid end to end as one random-access device. A single position,
// m_pos, decides which piece a read takes from, and one read may cross from piece to piece until
// the caller's buffer is full. Seeking moves only that position; the middle device is repositioned
// when its bytes are next wanted.
MultipartBodyDevice::MultipartBodyDevice(QByteArray head, std::unique_ptr<QIODevice> middle, qint64 middleSize,
                                         QByteArray tail, QObject* parent)
    : QIODevice(parent), m_head(std::move(head)), m_middle(std::move(middle)), m_middleSize(middleSize),
      m_tail(std::move(tail))
{
    // Unbuffered keeps QIODevice from reading ahead, so m_pos stays in step with what the caller
    // has taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

MultipartBodyDevice::~MultipartBodyDevice() = default;

qint64 MultipartBodyDevice::size() const
{
    return m_head.size() + m_middleSize + m_tail.size();
}

bool MultipartBodyDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size())
        return false;
    m_pos = pos;
    return QIODevice::seek(pos);
}

qint64 MultipartBodyDevice::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    qint64 at = m_pos;
    while (done < maxSize && at < size()) {
        // With a head of 100 bytes, reading 20 bytes at 90 takes 10 from the head, then 10 from
        // offset 0 of the middle.
        qint64 n = 0;
        if (at < m_head.size()) {
            n = std::min(maxSize - done, m_head.size() - at);
            std::memcpy(data + done, m_head.constData() + at, size_t(n));
        } else if (at < m_head.size() + m_middleSize) {
            const qint64 offset = at - m_head.size();
            if (m_middle->pos() != offset && !m_middle->seek(offset))
                return done > 0 ? done : -1;
            // The cap stops a middle that holds more than middleSize from pushing extra bytes in
            // front of the tail.
            n = m_middle->read(data + done, std::min(maxSize - done, m_middleSize - offset));
            // A file that shrank under us cannot give the size we announced.
            if (n <= 0)
                return done > 0 ? done : -1;
        } else {
            const qint64 offset = at - m_head.size() - m_middleSize;
            n = std::min(maxSize - done, m_tail.size() - offset);
            std::memcpy(data + done, m_tail.constData() + offset, size_t(n));
        }
        done += n;
        at += n;
        m_pos = at;
    }
    return done;
}

} // namespace veskaro
