// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/on_device_speech_session.h"

#include <cmath>

#include <QCoroFuture>

#include "core/platform/audio_converter.h"
#include "core/platform/on_device_speech.h"
#include "core/recognition/on_device/analyzer_input_stream.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

Expected<QString, OnDeviceSpeechEngineError> textOf(const CollectedText& collected)
{
    if (collected.error)
        return unexpected(OnDeviceSpeechEngineError::platform(*collected.error));
    if (collected.cancelled)
        return unexpected(OnDeviceSpeechEngineError::cancelled());
    return collected.text;
}

} // namespace

QCoro::Task<Expected<std::shared_ptr<OnDeviceSpeechSession>, OnDeviceSpeechEngineError>> OnDeviceSpeechSession::start(
    OnDeviceSpeech& speech, AudioConverterFactory& converters, QString language, QStringList contextWords,
    bool liveText, PartialTextHandler onPartial)
{
    std::shared_ptr<OnDeviceSpeechSession> session(new OnDeviceSpeechSession);
    session->m_converters = &converters;

    // The collector exists before the recognition so that no result is missed.
    const bool wantsLiveText = liveText && bool(onPartial);
    session->m_collector = std::make_shared<ResultCollector>(wantsLiveText ? std::move(onPartial) : PartialTextHandler());

    const std::optional<AudioFormat> format = co_await speech.audioFormat(language);
    if (!format || !format->isValid()) {
        session->m_collector->cancel();
        co_return unexpected(OnDeviceSpeechEngineError::noAudioFormat());
    }
    session->m_format = *format;

    LiveSpeechRequest request{.language = language, .hints = contextWords, .volatileResults = wantsLiveText};
    session->m_input = std::make_shared<AnalyzerInputStream>(kPendingInputs);
    auto started = co_await speech.startLive(std::move(request), session->m_input, session->m_collector);
    if (!started) {
        session->m_input->finish();
        session->m_collector->cancel();
        co_return unexpected(OnDeviceSpeechEngineError::platform(started.error()));
    }
    session->m_recognition = *started;
    co_return session;
}

OnDeviceSpeechSession::~OnDeviceSpeechSession() = default;

void OnDeviceSpeechSession::feed(const PcmBuffer& buffer)
{
    auto converted = convertIfNeeded(buffer);
    if (!converted)
        return;
    yieldToRecognition(std::move(*converted));
}

void OnDeviceSpeechSession::yieldToRecognition(PcmBuffer buffer)
{
    // After finish or cancel the stream discards it, as it should. A full
    // queue drops the oldest audio: the text will miss words, so say so.
    if (m_input->yield(std::move(buffer)) == AnalyzerInputStream::YieldResult::DroppedOldest
        && !m_reportedDroppedAudio.exchange(true))
        DiagnosticLog::write(QStringLiteral("端末内認識が音声の受け取りに追いつかず、古い音声を捨てました"));
}

std::optional<PcmBuffer> OnDeviceSpeechSession::convertIfNeeded(const PcmBuffer& buffer)
{
    if (buffer.format() == m_format)
        return buffer;
    if (!m_converter || !(m_converter->inputFormat() == buffer.format())) {
        // The microphone changed its format: the old converter's state is of no use.
        m_converter = m_converters->make(buffer.format(), m_format);
        if (!m_converter)
            return std::nullopt;
    }
    const auto capacity = qint64(std::trunc(m_format.sampleRate / buffer.format().sampleRate
                                            * double(buffer.frameLength())))
        + kConversionHeadroomFrames;
    auto output = PcmBuffer::make(m_format, capacity);
    if (!output)
        return std::nullopt;
    // The converter keeps its resampling state: it is never told that the
    // stream ended, only given the next buffer.
    if (!m_converter->convert(buffer, *output) || output->frameLength() == 0)
        return std::nullopt;
    return output;
}

QCoro::Task<Expected<QString, OnDeviceSpeechEngineError>> OnDeviceSpeechSession::finish(CancellationToken cancel)
{
    auto self = shared_from_this();
    // No silence is fed before the end, whether or not spoken line breaks
    // are on: a streaming recogniser needs a pause to let go of its last
    // words (a closing 「改行」 among them), but whisper.cpp decodes the whole
    // recording again at the stop and pads it with silence itself, and its
    // reference tools decode the audio as recorded.
    m_input->finish();

    // The caller's time limit stops the recognition at once instead of
    // waiting for a final pass that may hang.
    std::shared_ptr<ResultCollector> collector = m_collector;
    std::shared_ptr<LiveSpeechRecognition> recognition = m_recognition;
    CancellationRegistration onCancel = cancel.onCancel([collector, recognition] {
        collector->cancel();
        recognition->cancel();
    });

    const auto finalized = co_await recognition->finish();
    if (cancel.isCancelled())
        co_return unexpected(OnDeviceSpeechEngineError::cancelled());
    if (!finalized)
        co_return unexpected(OnDeviceSpeechEngineError::platform(finalized.error()));
    const CollectedText collected = co_await collector->future();
    m_finalNote = collected.note;
    co_return textOf(collected);
}

QCoro::Task<void> OnDeviceSpeechSession::cancel()
{
    auto self = shared_from_this();
    m_input->finish();
    m_recognition->cancel();
    m_collector->cancel();
    co_return;
}

} // namespace veskaro
