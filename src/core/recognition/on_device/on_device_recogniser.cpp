// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/on_device_recogniser.h"

#include "core/kit/engine_raw_values.h"
#include "core/recognition/on_device/on_device_speech_engine.h"

namespace veskaro {
namespace {

// Adapts the on-device engine and its sessions to the recogniser interfaces, forwarding calls and
// turning engine errors into RecognitionError. A live dictation goes through openSession(), which
// wraps the engine's session in this class; whole recordings go through transcribeFile(). The
// engine pointer may be null, so each method that uses it tests it first.
class OnDeviceLiveRecognition final : public LiveRecognition {
public:
    explicit OnDeviceLiveRecognition(std::shared_ptr<OnDeviceSpeechSession> session) : m_session(std::move(session)) {}
    void feed(const PcmBuffer& buffer) override { m_session->feed(buffer); }
    QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken cancel) override
    {
        // The local copy lives in the coroutine frame and keeps the session alive across the wait,
        // even if this wrapper is destroyed meanwhile. Nothing after the co_await touches a
        // member.
        auto session = m_session;
        auto finishing = session->finish(cancel);
        auto text = co_await std::move(finishing);
        if (!text)
            co_return unexpected(text.error().recognitionError());
        co_return *text;
    }
    std::optional<QString> finalNote() const override { return m_session->finalNote(); }
    QCoro::Task<void> cancel() override
    {
        // Held locally for the same reason as in finish(): the session must outlast the wait.
        auto session = m_session;
        auto cancelling = session->cancel();
        co_await std::move(cancelling);
    }

private:
    std::shared_ptr<OnDeviceSpeechSession> m_session;
};

// Takes the place of an engine error when there is no engine to ask for one.
RecognitionError unavailable()
{
    return {RecognitionError::What::Unavailable, QStringLiteral("この環境では端末内の音声認識を利用できません"),
            QStringLiteral("この版には端末内の認識がない")};
}

} // namespace

QString OnDeviceRecogniser::rawValue() const { return QString(kOnDeviceEngineRawValue); }

// Stays false until the engine has been prepared successfully, even when an engine exists.
bool OnDeviceRecogniser::isAvailable() const { return m_engine && m_engine->isReady(); }

bool OnDeviceRecogniser::isLoaded() const { return m_engine && m_engine->isLoaded(); }

QCoro::Task<void> OnDeviceRecogniser::prepare()
{
    if (!m_engine)
        co_return;
    auto preparing = m_engine->prepare({});
    // The outcome is dropped because this interface returns nothing; a caller learns of success
    // through isAvailable().
    [[maybe_unused]] const auto prepared = co_await std::move(preparing);
}

QCoro::Task<Expected<std::shared_ptr<LiveRecognition>, RecognitionError>>
OnDeviceRecogniser::openSession(QStringList hints, PartialHandler onPartial)
{
    if (!m_engine)
        co_return unexpected(unavailable());
    // The engine is not prepared here: if it is not ready it answers notPrepared, which reaches
    // the caller as Unavailable.
    auto making = m_engine->makeSession(hints, onPartial);
    auto session = co_await std::move(making);
    if (!session)
        co_return unexpected(session.error().recognitionError());
    co_return std::shared_ptr<LiveRecognition>(std::make_shared<OnDeviceLiveRecognition>(*session));
}

// The duration is ignored, and the work is left to transcribeFile(), whose errors are already
// RecognitionErrors and pass through as they are.
QCoro::Task<Expected<HeardRecording, RecognitionError>> OnDeviceRecogniser::transcribeRecording(QString path, double,
                                                                                               CancellationToken cancel)
{
    auto passing = transcribeFile(std::move(path), std::move(cancel));
    auto text = co_await std::move(passing);
    if (!text)
        co_return unexpected(text.error());
    co_return HeardRecording{.text = *text, .transferNote = {}};
}

QCoro::Task<Expected<QString, RecognitionError>> OnDeviceRecogniser::transcribeFile(QString path,
                                                                                   CancellationToken cancel)
{
    if (!m_engine)
        co_return unexpected(unavailable());
    // The hints stay empty since the engine ignores them for files. An engine that is not ready
    // prepares itself inside this call, so isAvailable() need not be true beforehand.
    auto pass = m_engine->transcribeFile(path, {}, cancel);
    auto text = co_await std::move(pass);
    if (!text)
        co_return unexpected(text.error().recognitionError());
    co_return *text;
}

} // namespace veskaro
