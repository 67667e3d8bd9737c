// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/on_device_speech_engine.h"

#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Puts the platform recogniser behind a fixed order of use: prepare() settles the language,
// readies the model and only then marks the engine ready. Warming up does nothing before that and
// makeSession() fails, while transcribeFile() runs the preparation itself. The locale and the
// ready flag are shared between threads, the first under a mutex and the second as an atomic.
OnDeviceSpeechEngine::OnDeviceSpeechEngine(QString localeIdentifier, OnDeviceSpeech& speech,
                                           AudioConverterFactory& converters)
    : m_speech(speech), m_converters(converters), m_locale(std::move(localeIdentifier))
{
}

QString OnDeviceSpeechEngine::locale() const
{
    // Returns a copy made under the lock, so callers can hold it across a co_await without holding
    // the mutex.
    std::lock_guard lock(m_localeMutex);
    return m_locale;
}

void OnDeviceSpeechEngine::setLocale(const QString& locale)
{
    std::lock_guard lock(m_localeMutex);
    m_locale = locale;
}

QCoro::Task<Expected<void, OnDeviceSpeechEngine::EngineError>> OnDeviceSpeechEngine::prepare(ProgressHandler onProgress)
{
    const QString requested = locale();
    const std::optional<QString> supported = co_await m_speech.supportedLanguage(requested);
    if (!supported)
        co_return unexpected(EngineError::localeNotSupported(requested));
    // Stored before the model is prepared, so the recogniser's own identifier stays in place even
    // if the next step fails, and a retry starts from it.
    setLocale(*supported);

    const auto prepared = co_await m_speech.prepare(*supported, std::move(onProgress));
    if (!prepared)
        co_return unexpected(EngineError::platform(prepared.error()));
    // Set last, so that a reader who sees it true also finds the supported locale stored. Nothing
    // in the class clears it again, not even a later prepare() that fails.
    m_ready = true;
    co_return {};
}

QCoro::Task<bool> OnDeviceSpeechEngine::hasLiveText()
{
    co_return co_await m_speech.hasVolatileResults(locale());
}

QCoro::Task<void> OnDeviceSpeechEngine::warmUp()
{
    if (!isReady())
        co_return;
    // A failed load only means the first dictation pays for it.
    const auto warmed = co_await m_speech.warmUp(locale());
    if (!warmed)
        DiagnosticLog::write(QStringLiteral("音声認識の事前読み込みに失敗: ") + warmed.error().logSafeDescription());
}

void OnDeviceSpeechEngine::release()
{
    m_speech.release();
}

QCoro::Task<Expected<std::shared_ptr<OnDeviceSpeechEngine::Session>, OnDeviceSpeechEngine::EngineError>>
OnDeviceSpeechEngine::makeSession(QStringList contextWords, PartialTextHandler onPartial)
{
    if (!isReady())
        co_return unexpected(EngineError::notPrepared());
    bool liveText = false;
    // Asked only when there is a handler to receive live text; otherwise the session starts
    // without it.
    if (onPartial)
        liveText = co_await hasLiveText();
    co_return co_await Session::start(m_speech, m_converters, locale(), std::move(contextWords), liveText,
                                      std::move(onPartial));
}

QCoro::Task<Expected<QString, OnDeviceSpeechEngine::EngineError>> OnDeviceSpeechEngine::transcribeFile(
    QString path, QStringList /*contextWords: not used for files*/, CancellationToken cancel)
{
    // The only place besides the launch that prepares the engine, so a file
    // can be transcribed even when the launch preparation failed.
    if (!isReady()) {
        const auto prepared = co_await prepare();
        if (!prepared)
            co_return unexpected(prepared.error());
    }
    auto text = co_await m_speech.recognizeFile(locale(), std::move(path), cancel);
    // Tested before the result, so a cancelled pass reports Cancelled whether the recogniser
    // returned an error or still delivered a text.
    if (cancel.isCancelled())
        co_return unexpected(EngineError::cancelled());
    if (!text)
        co_return unexpected(EngineError::platform(text.error()));
    co_return *text;
}

} // namespace veskaro
