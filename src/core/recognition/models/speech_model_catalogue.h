// SPDX-License-Identifier: MIT
// The on-device recogniser's models that can be downloaded: whisper.cpp's
// ggml conversions of OpenAI's Whisper (both MIT), as the model host
// publishes them, with the byte size and SHA-1 that a download must match.
// The list is in order of recommendation: the first is the one offered to a
// new user, and the recogniser loads the first installed one when none is
// chosen.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace veskaro {

struct SpeechModelEntry {
    QString name{};     // "small", as the model host names it
    QString fileName{}; // "ggml-small.bin"
    qint64 sizeBytes = 0;
    QByteArray sha1{};  // lower-case hex
    QString summary{};  // one line for the user: what it is good for
    // Fine-tuned to decode an audio context cut to the recording's length.
    // The stock Whisper models are not: their final text is checked and,
    // when the decoder lost its way, decoded again at the full context.
    bool trainedForCutContext = false;
};

namespace SpeechModelCatalogue {

[[nodiscard]] const QList<SpeechModelEntry>& entries();
// The file names of entries(), most recommended first.
[[nodiscard]] QStringList preference();
[[nodiscard]] std::optional<SpeechModelEntry> find(const QString& fileName);

// The address files are fetched from: the build's VESKARO_SPEECH_MODEL_HOST,
// else https://huggingface.co/ggerganov/whisper.cpp/resolve/main/.
[[nodiscard]] QUrl defaultHost();
// `host` with the file name appended as one path segment.
[[nodiscard]] QUrl downloadAddress(const QUrl& host, const QString& fileName);

} // namespace SpeechModelCatalogue

} // namespace veskaro
