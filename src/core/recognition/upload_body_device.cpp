// SPDX-License-Identifier: MIT
#include "core/recognition/upload_body_device.h"

#include <algorithm>
#include <cstring>

namespace veskaro {

UploadBodyDevice::UploadBodyDevice(QByteArray head, std::unique_ptr<QIODevice> part, qint64 partSize,
                                   QByteArray tail, QObject* parent)
    : QIODevice(parent), m_head(std::move(head)), m_part(std::move(part)), m_partSize(partSize),
      m_tail(std::move(tail))
{
}

UploadBodyDevice::~UploadBodyDevice() = default;

qint64 UploadBodyDevice::size() const
{
    return m_head.size() + m_partSize + m_tail.size();
}

bool UploadBodyDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size())
        return false;
    m_offset = pos;
    return QIODevice::seek(pos);
}

bool UploadBodyDevice::atEnd() const
{
    return m_offset >= size() && QIODevice::atEnd();
}

qint64 UploadBodyDevice::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && m_offset < size()) {
        const qint64 headSize = m_head.size();
        if (m_offset < headSize) {
            const qint64 n = std::min(maxSize - done, headSize - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(n));
            done += n;
            m_offset += n;
        } else if (m_offset < headSize + m_partSize) {
            const qint64 inPart = m_offset - headSize;
            if (!m_part || (m_part->pos() != inPart && !m_part->seek(inPart)))
                return done > 0 ? done : -1;
            const qint64 n = m_part->read(data + done, std::min(maxSize - done, m_partSize - inPart));
            // A part that ends early would break the announced length: fail the body.
            if (n <= 0)
                return done > 0 ? done : -1;
            done += n;
            m_offset += n;
        } else {
            const qint64 inTail = m_offset - headSize - m_partSize;
            const qint64 n = std::min(maxSize - done, qint64(m_tail.size()) - inTail);
            std::memcpy(data + done, m_tail.constData() + inTail, size_t(n));
            done += n;
            m_offset += n;
        }
    }
    return done;
}

} // namespace veskaro
