// SPDX-License-Identifier: MIT
// A multipart request body read straight from its pieces: the head, the
// audio part from its own device (a file that is never read whole), the
// tail. Its size is known up front and it can be rewound, so the network
// layer can announce the length and send it again.
#pragma once

#include <memory>

#include <QByteArray>
#include <QIODevice>

namespace veskaro {

class UploadBodyDevice final : public QIODevice {
public:
    // `part` must be open for reading and hold at least `partSize` bytes; only
    // that many are sent. Open the result with ReadOnly | Unbuffered.
    UploadBodyDevice(QByteArray head, std::unique_ptr<QIODevice> part, qint64 partSize, QByteArray tail,
                     QObject* parent = nullptr);
    ~UploadBodyDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    std::unique_ptr<QIODevice> m_part;
    qint64 m_partSize;
    QByteArray m_tail;
    qint64 m_offset = 0;
};

} // namespace veskaro
