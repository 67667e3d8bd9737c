// SPDX-License-Identifier: MIT
// Audio "files" held in memory for tests, keyed by path; the path need not
// exist on disk. The control side sets a stated length that differs from the
// real one (as compressed files do) and scripts open and read failures.
#pragma once

#include <map>
#include <vector>

#include "core/platform/audio_file_decoder.h"

namespace veskaro {

class FakeAudioFileDecoder final : public AudioFileDecoder {
public:
    struct File {
        double sampleRate = 48000;
        std::vector<std::vector<float>> channels; // one sample list per channel
        qint64 statedLength = -1;                 // -1: the real length
        qint64 failReadAt = -1;                   // frame position at which read() fails
    };

    void addFile(const QString& path, File file) { m_files[path] = std::move(file); }
    Expected<std::unique_ptr<AudioFileReader>, QString> open(const QString& path) override;

    int opened = 0;

private:
    std::map<QString, File> m_files;
};

} // namespace veskaro
