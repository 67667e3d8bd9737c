// SPDX-License-Identifier: MIT
// An upload body read in three pieces: the multipart head, the audio part
// (from memory or streamed from its file) and the tail. The device is random
// access with a known size, so the network layer streams it instead of
// copying a large audio file into memory first.
#pragma once

#include <memory>

#include <QByteArray>
#include <QIODevice>

namespace veskaro {

class MultipartBodyDevice final : public QIODevice {
    Q_OBJECT
public:
    // `middle` must be open for reading, random access, and hold `middleSize` bytes.
    MultipartBodyDevice(QByteArray head, std::unique_ptr<QIODevice> middle, qint64 middleSize, QByteArray tail,
                        QObject* parent = nullptr);
    ~MultipartBodyDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    std::unique_ptr<QIODevice> m_middle;
    qint64 m_middleSize = 0;
    QByteArray m_tail;
    qint64 m_pos = 0;
};

} // namespace veskaro
