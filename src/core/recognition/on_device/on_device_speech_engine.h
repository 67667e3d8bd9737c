// SPDX-License-Identifier: MIT
// The on-device speech recogniser. Its locale is fixed at construction (the
// application uses "ja-JP"); before audio can be recognised, preparation
// checks that the recogniser knows the language and that its model is
// there. Live text is optional: where the recogniser gives no volatile
// results the engine is still ready, and sessions simply show none.
//
// Where the recogniser does not know the language, preparation fails with
// localeNotSupported and the engine stays not ready.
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
#include "core/platform/on_device_speech.h"
#include "core/recognition/on_device/on_device_speech_engine_error.h"
#include "core/recognition/on_device/on_device_speech_session.h"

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

    // Does no work beyond storing the locale. Both references must outlive the engine.
    OnDeviceSpeechEngine(QString localeIdentifier, OnDeviceSpeech& speech, AudioConverterFactory& converters);

    // The recogniser's language once prepared, the given locale before.
    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool isReady() const { return m_ready.load(); }

    QCoro::Task<Expected<void, EngineError>> prepare(ProgressHandler onProgress = {});
    // Loads the model at launch so that the first dictation does not pay for it.
    QCoro::Task<void> warmUp();
    // Whether sessions can show live text now; asked afresh every time.
    QCoro::Task<bool> hasLiveText();

    // The hints steer every session; the live text reaches the handler when
    // the recogniser can give one.
    QCoro::Task<Expected<std::shared_ptr<Session>, EngineError>> makeSession(QStringList contextWords,
                                                                           PartialTextHandler onPartial);
    // Recognises a whole file, preparing the engine first when it is not
    // ready. The hints are not used.
    QCoro::Task<Expected<QString, EngineError>> transcribeFile(QString path, QStringList contextWords,
                                                              CancellationToken cancel = {});
    // The user chose another engine: the model's memory goes back. The engine
    // stays ready; its next use loads the model again.
    void release();
    // Ready, and its model in memory (or being loaded): a session now loads
    // nothing of its own. Main thread.
    [[nodiscard]] bool isLoaded() const { return isReady() && m_speech.isLoaded(); }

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
