// SPDX-License-Identifier: MIT
// The on-device speech recogniser. Its locale is fixed at construction (the
// application uses "ja-JP"); before audio can be recognised, preparation
// checks the locale and installs the models. The speech model is required
// and its failures reach the caller; the dictation model, which drives live
// previews, is optional and its failures are silent.
//
// Where the machine has no recogniser for the locale, preparation fails with
// localeNotSupported and the engine stays not ready: that is the path this
// desktop takes, and every caller already handles it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/recognition/on_device_speech_engine_error.h"
#include "core/recognition/on_device_speech_session.h"
#include "platform/on_device_speech.h"

namespace veskaro {

class AudioConverterFactory;

class OnDeviceSpeechEngine {
public:
    using EngineError = OnDeviceSpeechEngineError;
    using Session = OnDeviceSpeechSession;
    // Called on any thread; the handler moves the text to its own thread.
    using ProgressHandler = std::function<void(const QString&)>;

    // The one progress text, shown while a model downloads.
    static QString downloadingText() { return QStringLiteral("音声モデルをダウンロード中…"); }
    // User-initiated priority; the model stays loaded for the process's lifetime.
    static const AnalyzerOptions& analyzerOptions();

    // Does no work beyond storing the locale. Both references must outlive the engine.
    OnDeviceSpeechEngine(QString localeIdentifier, OnDeviceSpeech& speech, AudioConverterFactory& converters);

    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool isReady() const { return m_ready.load(); }

    QCoro::Task<Expected<void, EngineError>> prepare(ProgressHandler onProgress = {});
    // Loads the model at launch so that the first dictation does not pay for it.
    QCoro::Task<void> warmUp();
    // The dictation transcriber when its model is installed; asked afresh every time.
    QCoro::Task<std::optional<SpeechModule>> previewTranscriberIfAvailable();

    QCoro::Task<Expected<std::shared_ptr<Session>, EngineError>> makeSession(QStringList contextWords,
                                                                           PartialTextHandler onPartial,
                                                                           bool useDictation);
    // Recognises a whole file with the speech transcriber, preparing the engine
    // first when it is not ready. The hints are not used.
    QCoro::Task<Expected<QString, EngineError>> transcribeFile(QString path, QStringList contextWords,
                                                              CancellationToken cancel = {});

private:
    void setLocale(const QString& locale);

    OnDeviceSpeech& m_speech;
    AudioConverterFactory& m_converters;
    // Written by prepare(), which may run twice at once (launch and a file
    // transcription); read from any thread.
    mutable std::mutex m_localeMutex;
    QString m_locale;
    std::atomic<bool> m_ready{false};
};

} // namespace veskaro
