// SPDX-License-Identifier: MIT
#include "core/recognition/on_device_speech_session.h"

#include <cmath>

#include <QCoroFuture>

#include "core/recognition/analyzer_input_stream.h"
#include "core/recognition/on_device_speech_engine.h"
#include "platform/audio_converter.h"
#include "platform/on_device_speech.h"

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
    OnDeviceSpeech& speech, AudioConverterFactory& converters, bool useDictation, QString locale,
    QStringList contextWords, std::optional<SpeechModule> previewTranscriber, PartialTextHandler onPartial)
{
    std::shared_ptr<OnDeviceSpeechSession> session(new OnDeviceSpeechSession);
    session->m_useDictation = useDictation;
    session->m_converters = &converters;

    // The collectors exist before the analyzer so that no result is missed.
    QList<SpeechModule> modules;
    if (useDictation) {
        modules.append(SpeechModule{SpeechModuleKind::Dictation, locale});
        session->m_collector = std::make_shared<DictationCollector>(onPartial);
    } else {
        modules.append(SpeechModule{SpeechModuleKind::Speech, locale});
        if (previewTranscriber)
            modules.append(*previewTranscriber);
        session->m_collector = std::make_shared<SpeechCollector>();
        if (previewTranscriber && onPartial)
            session->m_preview = std::make_shared<PreviewCollector>(onPartial);
    }
    auto stopCollectors = [&session] {
        session->m_collector->cancel();
        if (session->m_preview)
            session->m_preview->cancel();
    };

    session->m_analyzer = speech.makeAnalyzer(modules, OnDeviceSpeechEngine::analyzerOptions());
    session->m_analyzer->setResultReceiver(0, session->m_collector);
    if (session->m_preview)
        session->m_analyzer->setResultReceiver(1, session->m_preview);

    const std::optional<AudioFormat> format = co_await session->m_analyzer->bestAvailableAudioFormat();
    if (!format || !format->isValid()) {
        stopCollectors();
        co_return unexpected(OnDeviceSpeechEngineError::noAudioFormat());
    }
    session->m_analyzerFormat = *format;

    // A speech transcriber takes no contextual strings: its hints go unused.
    if (useDictation && !contextWords.isEmpty()) {
        const auto set = co_await session->m_analyzer->setContextualStrings(contextWords);
        if (!set) {
            stopCollectors();
            co_return unexpected(OnDeviceSpeechEngineError::platform(set.error()));
        }
    }

    session->m_input = std::make_shared<AnalyzerInputStream>(kPendingInputs);
    const auto started = co_await session->m_analyzer->start(session->m_input);
    if (!started) {
        session->m_input->finish();
        stopCollectors();
        co_return unexpected(OnDeviceSpeechEngineError::platform(started.error()));
    }
    co_return session;
}

OnDeviceSpeechSession::~OnDeviceSpeechSession() = default;

void OnDeviceSpeechSession::feed(const PcmBuffer& buffer)
{
    auto converted = convertIfNeeded(buffer);
    if (!converted)
        return;
    // After finish or cancel the stream discards it.
    (void)m_input->yield(std::move(*converted));
}

std::optional<PcmBuffer> OnDeviceSpeechSession::convertIfNeeded(const PcmBuffer& buffer)
{
    if (buffer.format() == m_analyzerFormat)
        return buffer;
    if (!m_converter || !(m_converter->inputFormat() == buffer.format())) {
        // The microphone changed its format: the old converter's state is of no use.
        m_converter = m_converters->make(buffer.format(), m_analyzerFormat);
        if (!m_converter)
            return std::nullopt;
    }
    const auto capacity = qint64(std::trunc(m_analyzerFormat.sampleRate / buffer.format().sampleRate
                                            * double(buffer.frameLength())))
        + kConversionHeadroomFrames;
    auto output = PcmBuffer::make(m_analyzerFormat, capacity);
    if (!output)
        return std::nullopt;
    // The converter keeps its resampling state: it is never told that the
    // stream ended, only given the next buffer.
    if (!m_converter->convert(buffer, *output) || output->frameLength() == 0)
        return std::nullopt;
    return output;
}

void OnDeviceSpeechSession::feedSilence(double seconds)
{
    const auto frames = qint64(std::trunc(seconds * m_analyzerFormat.sampleRate));
    if (frames <= 0)
        return;
    auto silence = PcmBuffer::make(m_analyzerFormat, frames); // made zero-filled
    if (!silence)
        return;
    silence->setFrameLength(frames);
    (void)m_input->yield(std::move(*silence));
}

QCoro::Task<Expected<QString, OnDeviceSpeechEngineError>> OnDeviceSpeechSession::finish(CancellationToken cancel)
{
    auto self = shared_from_this();
    // The dictation transcriber holds back its last words until it hears a pause.
    if (m_useDictation)
        feedSilence(kFinishSilenceSeconds);
    m_input->finish();

    // The caller's time limit stops the analyzer at once instead of waiting
    // for a finalisation that may hang.
    std::shared_ptr<ResultCollector> collector = m_collector;
    std::shared_ptr<SpeechAnalyzer> analyzer = m_analyzer;
    CancellationRegistration onCancel = cancel.onCancel([collector, analyzer] {
        collector->cancel();
        analyzer->cancelAndFinishNow();
    });

    const auto finalized = co_await analyzer->finalizeAndFinishThroughEndOfInput();
    if (cancel.isCancelled())
        co_return unexpected(OnDeviceSpeechEngineError::cancelled());
    if (!finalized)
        co_return unexpected(OnDeviceSpeechEngineError::platform(finalized.error()));
    const CollectedText collected = co_await collector->future();
    co_return textOf(collected);
}

QCoro::Task<void> OnDeviceSpeechSession::cancel()
{
    auto self = shared_from_this();
    m_input->finish();
    m_analyzer->cancelAndFinishNow();
    m_collector->cancel();
    if (m_preview)
        m_preview->cancel();
    co_return;
}

} // namespace veskaro
