// SPDX-License-Identifier: MIT
// One dictation recognised on the device while it is spoken. The session is
// fed every microphone buffer, reports the growing text through a handler,
// and gives the final text when the recording stops (or is cancelled).
//
// The hints always go to the recogniser. Its final results are the text; its
// volatile ones are the live text, asked for only when a handler is given and
// the recogniser can give them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "core/kit/audio_format.h"
#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/kit/pcm_buffer.h"
#include "core/recognition/on_device/on_device_speech_engine_error.h"
#include "core/recognition/on_device/speech_result_collectors.h"

namespace veskaro {

class AnalyzerInputStream;
class AudioConverter;
class AudioConverterFactory;
class LiveSpeechRecognition;
class OnDeviceSpeech;

class OnDeviceSpeechSession : public std::enable_shared_from_this<OnDeviceSpeechSession> {
public:
    static constexpr int kPendingInputs = 256;
    static constexpr qint64 kConversionHeadroomFrames = 64;

    // Builds the collector and starts live recognition on the session's
    // input stream. `converters` must outlive the session.
    static QCoro::Task<Expected<std::shared_ptr<OnDeviceSpeechSession>, OnDeviceSpeechEngineError>> start(
        OnDeviceSpeech& speech, AudioConverterFactory& converters, QString language, QStringList contextWords,
        bool liveText, PartialTextHandler onPartial);

    ~OnDeviceSpeechSession();

    // From the thread that delivers microphone buffers, one call at a time, in
    // any format. A buffer that cannot be converted is dropped.
    void feed(const PcmBuffer& buffer);
    // Called once, after the last feed. When `cancel` fires while it waits, the
    // recognition is stopped at once and the call ends without a text.
    QCoro::Task<Expected<QString, OnDeviceSpeechEngineError>> finish(CancellationToken cancel = {});
    QCoro::Task<void> cancel();
    // After finish(): how its text was reached, when the recogniser kept it
    // although its own check failed it (SpeechResultReceiver::note).
    [[nodiscard]] const std::optional<QString>& finalNote() const { return m_finalNote; }

    [[nodiscard]] const AudioFormat& recognitionFormat() const { return m_format; }

private:
    OnDeviceSpeechSession() = default;
    // The buffer in the recognition's format, or nothing.
    std::optional<PcmBuffer> convertIfNeeded(const PcmBuffer& buffer);
    void yieldToRecognition(PcmBuffer buffer);

    std::shared_ptr<LiveSpeechRecognition> m_recognition;
    AudioFormat m_format;
    std::shared_ptr<AnalyzerInputStream> m_input;
    std::shared_ptr<ResultCollector> m_collector;
    AudioConverterFactory* m_converters = nullptr;
    std::unique_ptr<AudioConverter> m_converter; // touched only by feed()
    // Lost audio is logged once per session, not once per buffer.
    std::atomic_bool m_reportedDroppedAudio{false};
    std::optional<QString> m_finalNote; // touched on the owner's thread
};

} // namespace veskaro
