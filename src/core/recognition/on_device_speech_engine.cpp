// SPDX-License-Identifier: MIT
#include "core/recognition/on_device_speech_engine.h"

#include <QCoroFuture>

namespace veskaro {

// Recognises speech on the device for live sessions and for whole files, and loads the models
// ahead of the first use. prepare() comes first: it settles the locale, installs the models and
// sets m_ready. Without that warmUp() does nothing and makeSession() returns an error, while
// transcribeFile() prepares the engine itself. The locale has its own mutex and is read as a copy,
// since it can change while a coroutine is suspended.
const AnalyzerOptions& OnDeviceSpeechEngine::analyzerOptions()
{
    // A function's static, so the reference handed out stays valid for every analyzer made later.
    static const AnalyzerOptions options{AnalyzerOptions::Priority::UserInitiated,
                                         AnalyzerOptions::ModelRetention::ProcessLifetime};
    return options;
}

OnDeviceSpeechEngine::OnDeviceSpeechEngine(QString localeIdentifier, OnDeviceSpeech& speech,
                                     AudioConverterFactory& converters)
    : m_speech(speech), m_converters(converters), m_locale(std::move(localeIdentifier))
{
}

QString OnDeviceSpeechEngine::locale() const
{
    std::lock_guard lock(m_localeMutex);
    return m_locale;
}

void OnDeviceSpeechEngine::setLocale(const QString& locale)
{
    std::lock_guard lock(m_localeMutex);
    m_locale = locale;
}

// Works in order through the locale, the speech model and the optional dictation model. A failure
// in the first two returns before m_ready is touched, so the call can be repeated.
QCoro::Task<Expected<void, OnDeviceSpeechEngine::EngineError>> OnDeviceSpeechEngine::prepare(ProgressHandler onProgress)
{
    // A copy held across the wait, so that the error names the locale that was asked for.
    const QString requested = locale();
    const std::optional<QString> supported = co_await m_speech.supportedLocale(SpeechModuleKind::Speech, requested);
    if (!supported)
        co_return unexpected(EngineError::localeNotSupported(requested));
    // From here on locale() gives the identifier the platform supports, which the other methods
    // pass on without asking again.
    setLocale(*supported);

    const SpeechModule speechModule{SpeechModuleKind::Speech, *supported};
    if (co_await m_speech.assetStatus(speechModule) != AssetStatus::Installed) {
        if (onProgress)
            onProgress(downloadingText());
        (void)co_await m_speech.reserve(*supported);
        auto request = co_await m_speech.assetInstallationRequest(speechModule);
        if (!request)
            co_return unexpected(EngineError::platform(request.error()));
        // A request that is empty without an error is taken as nothing left to install.
        if (*request) {
            const auto installed = co_await (*request)->downloadAndInstall();
            if (!installed)
                co_return unexpected(EngineError::platform(installed.error()));
        }
    }

    // The dictation model only adds live previews: without it the engine is
    // still ready, and none of its failures reach the caller.
    const std::optional<QString> dictationLocale =
        co_await m_speech.supportedLocale(SpeechModuleKind::Dictation, *supported);
    if (dictationLocale) {
        const SpeechModule dictation{SpeechModuleKind::Dictation, *dictationLocale};
        if (co_await m_speech.assetStatus(dictation) != AssetStatus::Installed) {
            if (onProgress)
                onProgress(downloadingText());
            auto request = co_await m_speech.assetInstallationRequest(dictation);
            if (request && *request)
                (void)co_await (*request)->downloadAndInstall();
        }
    }
    // Set only after the speech model is in place, and also when the dictation model is missing.
    m_ready = true;
    co_return {};
}

// Never starts a download: a dictation model that is not installed simply means no preview. The
// status is asked anew on each call, so a model installed since is picked up.
QCoro::Task<std::optional<SpeechModule>> OnDeviceSpeechEngine::previewTranscriberIfAvailable()
{
    const std::optional<QString> dictationLocale =
        co_await m_speech.supportedLocale(SpeechModuleKind::Dictation, locale());
    if (!dictationLocale)
        co_return std::nullopt;
    const SpeechModule dictation{SpeechModuleKind::Dictation, *dictationLocale};
    if (co_await m_speech.assetStatus(dictation) != AssetStatus::Installed)
        co_return std::nullopt;
    co_return dictation;
}

QCoro::Task<void> OnDeviceSpeechEngine::warmUp()
{
    if (!isReady())
        co_return;
    // The same modules a session with previews would use, so that both models are loaded
    // beforehand.
    QList<SpeechModule> modules{SpeechModule{SpeechModuleKind::Speech, locale()}};
    if (const auto preview = co_await previewTranscriberIfAvailable())
        modules.append(*preview);
    auto analyzer = m_speech.makeAnalyzer(modules, analyzerOptions());
    const std::optional<AudioFormat> format = co_await analyzer->bestAvailableAudioFormat();
    // A failed load only means the first dictation pays for it.
    (void)co_await analyzer->prepareToAnalyze(format);
    // The analyzer goes; the loaded model stays (process-lifetime retention).
    analyzer->cancelAndFinishNow();
}

QCoro::Task<Expected<std::shared_ptr<OnDeviceSpeechEngine::Session>, OnDeviceSpeechEngine::EngineError>>
OnDeviceSpeechEngine::makeSession(QStringList contextWords, PartialTextHandler onPartial, bool useDictation)
{
    if (!isReady())
        co_return unexpected(EngineError::notPrepared());
    std::optional<SpeechModule> preview;
    // A preview needs a handler to receive it, and is pointless when the dictation model is itself
    // the one in use.
    if (!useDictation && onPartial)
        preview = co_await previewTranscriberIfAvailable();
    co_return co_await Session::start(m_speech, m_converters, useDictation, locale(), std::move(contextWords),
                                      preview, std::move(onPartial));
}

QCoro::Task<Expected<QString, OnDeviceSpeechEngine::EngineError>> OnDeviceSpeechEngine::transcribeFile(
    QString path, QStringList /*contextWords: not used by the speech transcriber*/, CancellationToken cancel)
{
    // The only place besides the launch that prepares the engine, so a file
    // can be transcribed even when the launch preparation failed.
    if (!isReady()) {
        // Called without a progress handler, so a download started from here is not reported.
        const auto prepared = co_await prepare();
        if (!prepared)
            co_return unexpected(prepared.error());
    }
    auto file = m_speech.openAudioFile(path);
    if (!file)
        co_return unexpected(EngineError::platform(file.error()));

    auto analyzer = m_speech.makeAnalyzer({SpeechModule{SpeechModuleKind::Speech, locale()}}, analyzerOptions());
    auto collector = std::make_shared<SpeechCollector>();
    analyzer->setResultReceiver(0, collector);
    // A newer request or the caller's time limit stops the analyzer at once.
    CancellationRegistration onCancel = cancel.onCancel([analyzer, collector] {
        // The collector is settled first, so that its outcome is cancelled before stopping the
        // analyzer can end it in another way. The lambda's copies of both pointers keep them alive
        // for as long as it is registered.
        collector->cancel();
        analyzer->cancelAndFinishNow();
    });

    const auto analysed = co_await analyzer->analyzeSequence(*file);
    // Tested before the error, because a stop can itself make the analysis fail, and the caller
    // should then see a cancellation and not a platform error.
    if (cancel.isCancelled())
        co_return unexpected(EngineError::cancelled());
    if (!analysed)
        co_return unexpected(EngineError::platform(analysed.error()));
    Expected<void, SpeechError> finalized;
    // The analysis may return a position to finalise up to; without one, everything to the end of
    // the input is finalised.
    if (*analysed)
        finalized = co_await analyzer->finalizeAndFinish(**analysed);
    else
        finalized = co_await analyzer->finalizeAndFinishThroughEndOfInput();
    if (cancel.isCancelled())
        co_return unexpected(EngineError::cancelled());
    if (!finalized)
        co_return unexpected(EngineError::platform(finalized.error()));

    // Awaited only after finalising has succeeded, since the last results may arrive until then.
    const CollectedText collected = co_await collector->future();
    if (collected.error)
        co_return unexpected(EngineError::platform(*collected.error));
    // Covers a cancellation that came after the token was last tested: the collector had then been
    // settled without a text, and an empty string would look like a silent file.
    if (collected.cancelled)
        co_return unexpected(EngineError::cancelled());
    co_return collected.text;
}

} // namespace veskaro
