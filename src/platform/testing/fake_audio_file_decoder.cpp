// SPDX-License-Identifier: MIT
#include "platform/testing/fake_audio_file_decoder.h"

#include <algorithm>
#include <cstring>

namespace veskaro {

namespace {

// Serves audio held in memory through the file decoder interface. open() looks up the path and
// gives the reader its own copy of the entry, so a later addFile() doesn't affect readers already
// open. Each read() copies the next frames and advances the position; at the end it succeeds with
// zero frames.
class FakeReader final : public AudioFileReader {
public:
    explicit FakeReader(FakeAudioFileDecoder::File file) : m_file(std::move(file)) {}

    AudioFormat processingFormat() const override
    {
        return AudioFormat::floatDeinterleaved(m_file.sampleRate, int(m_file.channels.size()));
    }
    qint64 lengthInFrames() const override
    {
        return m_file.statedLength >= 0 ? m_file.statedLength : realLength();
    }
    qint64 framePosition() const override { return m_position; }

    bool read(PcmBuffer& output) override
    {
        if (!(output.format() == processingFormat()))
            return false;
        // Limited by the real length, not the stated one: 100 frames read with a capacity of 64
        // come as 64, 36, then 0.
        const qint64 n = std::min(output.frameCapacity(), realLength() - m_position);
        // A read may end exactly at failReadAt; one that would pass it fails whole, without moving
        // the position.
        if (m_file.failReadAt >= 0 && m_position + n > m_file.failReadAt)
            return false;
        for (size_t c = 0; c < m_file.channels.size(); ++c)
            std::memcpy(output.floatChannel(int(c)), m_file.channels[c].data() + m_position, size_t(n) * sizeof(float));
        output.setFrameLength(n);
        m_position += n;
        return true;
    }

private:
    // The first channel sets the length for all, so the others need at least as many samples for
    // the copy in read().
    qint64 realLength() const { return m_file.channels.empty() ? 0 : qint64(m_file.channels[0].size()); }

    FakeAudioFileDecoder::File m_file;
    qint64 m_position = 0;
};

} // namespace

Expected<std::unique_ptr<AudioFileReader>, QString> FakeAudioFileDecoder::open(const QString& path)
{
    const auto it = m_files.find(path);
    if (it == m_files.end() || it->second.channels.empty())
        return unexpected(QStringLiteral("not an audio file"));
    ++opened;
    return std::unique_ptr<AudioFileReader>(std::make_unique<FakeReader>(it->second));
}

} // namespace veskaro
