// SPDX-License-Identifier: MIT
#include "app/dictation_engines.h"

#include "core/formatting/claude_formatter.h"
#include "core/formatting/on_device_formatter.h"
#include "core/recognition/eleven_labs_engine.h"
#include "core/recognition/on_device_speech_engine.h"

namespace veskaro {
namespace {

// Forwards the calls of the engines seam to the concrete recognisers and formatters, and turns
// their answers into the seam's result types. makeSession wraps an opened speech session in a
// RealLiveSession, through which buffers, finish and cancel then reach it. A null engine is
// handled in each method: queries answer false, tasks return an error value, and the plain void
// calls do nothing. The engines are raw pointers that are not deleted here, so they must stay
// valid while this object is in use.
class RealLiveSession final : public DictationEngines::LiveSession {
public:
    explicit RealLiveSession(std::shared_ptr<OnDeviceSpeechSession> session) : m_session(std::move(session)) {}
    void feed(const PcmBuffer& buffer) override { m_session->feed(buffer); }
    QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken cancel) override
    {
        // The copy in the coroutine frame keeps the speech session alive across the co_await even
        // if this wrapper is destroyed meanwhile, so m_session must not be read after the
        // suspension.
        auto session = m_session;
        auto finishing = session->finish(cancel);
        auto text = co_await std::move(finishing);
        if (!text)
            co_return unexpected(text.error().recognitionError());
        co_return *text;
    }
    QCoro::Task<void> cancel() override
    {
        // Held as in finish(): DictationSession starts a cancel and drops its own pointer without
        // awaiting the task.
        auto session = m_session;
        auto cancelling = session->cancel();
        co_await std::move(cancelling);
    }

private:
    std::shared_ptr<OnDeviceSpeechSession> m_session;
};

// Shared by makeSession and transcribeFile, so that a null speech engine gives the same error from
// both.
RecognitionError unavailableOnDevice()
{
    return {RecognitionError::What::Unavailable, QStringLiteral("この環境では端末内の音声認識を利用できません"),
            QStringLiteral("on-device: no recogniser in this build")};
}

} // namespace

RealDictationEngines::RealDictationEngines(OnDeviceSpeechEngine* speech, ElevenLabsEngine* cloud,
                                           ClaudeFormatter* claude, OnDeviceFormatter* onDeviceFormatter,
                                           std::function<bool()> cloudKeyPresent)
    : m_speech(speech),
      m_cloud(cloud),
      m_claude(claude),
      m_onDeviceFormatter(onDeviceFormatter),
      m_cloudKeyPresent(std::move(cloudKeyPresent))
{
}

bool RealDictationEngines::onDeviceReady() const { return m_speech && m_speech->isReady(); }

QCoro::Task<Expected<std::shared_ptr<DictationEngines::LiveSession>, RecognitionError>>
RealDictationEngines::makeSession(QStringList contextWords, PartialHandler onPartial)
{
    if (!m_speech)
        co_return unexpected(unavailableOnDevice());
    auto making = m_speech->makeSession(contextWords, onPartial);
    auto session = co_await std::move(making);
    if (!session)
        co_return unexpected(session.error().recognitionError());
    // The cast to the base pointer gives co_return the exact value type of the Expected; the
    // wrapper then shares ownership of the opened session.
    co_return std::shared_ptr<LiveSession>(std::make_shared<RealLiveSession>(*session));
}

QCoro::Task<Expected<QString, RecognitionError>> RealDictationEngines::transcribeFile(QString path,
                                                                                  CancellationToken cancel)
{
    if (!m_speech)
        co_return unexpected(unavailableOnDevice());
    auto pass = m_speech->transcribeFile(path, {}, cancel);
    auto text = co_await std::move(pass);
    if (!text)
        co_return unexpected(text.error().recognitionError());
    co_return *text;
}

bool RealDictationEngines::cloudAvailable() const
{
    // When a key check was passed in, it decides alone and isAvailable() is not asked; an empty
    // function leaves the answer to the engine.
    return m_cloud && (m_cloudKeyPresent ? m_cloudKeyPresent() : m_cloud->isAvailable());
}

QCoro::Task<DictationEngines::CloudResult> RealDictationEngines::transcribeDictation(QString path, double audioSeconds,
                                                                                     CancellationToken cancel)
{
    // A null engine is reported as a missing key, so a caller cannot tell the two apart by the
    // error kind.
    if (!m_cloud)
        co_return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::MissingApiKey)));
    auto upload = m_cloud->transcribeDictation(path, audioSeconds, cancel);
    auto result = co_await std::move(upload);
    co_return result;
}

void RealDictationEngines::releaseSpentUploads()
{
    if (m_cloud)
        m_cloud->releaseSpentUploads();
}

QCoro::Task<Expected<QString, ClaudeError>> RealDictationEngines::formatWithClaude(QString text,
                                                                                FormattingContext context)
{
    if (!m_claude)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::MissingApiKey));
    // The context is unpacked field by field here, whereas formatOnDevice hands it on whole: a
    // field added to FormattingContext reaches Claude only when it is added to this call as well.
    auto formatting = m_claude->format(text, context.contextWords, context.screenContext, context.mode,
                                       context.normalizeDigits, context.homonymAnchors);
    auto result = co_await std::move(formatting);
    co_return result;
}

bool RealDictationEngines::onDeviceFormatterAvailable() const
{
    return m_onDeviceFormatter && m_onDeviceFormatter->isAvailable();
}

void RealDictationEngines::prewarmOnDevice(const FormattingContext& context)
{
    if (m_onDeviceFormatter)
        m_onDeviceFormatter->prewarm(context);
}

QCoro::Task<Expected<QString, EngineFailure>> RealDictationEngines::formatOnDevice(QString text,
                                                                                  FormattingContext context,
                                                                                  CancellationToken cancel)
{
    if (!m_onDeviceFormatter)
        co_return unexpected(EngineFailure{QStringLiteral("ローカルの言語モデルが使えません")});
    auto formatting = m_onDeviceFormatter->format(text, context, cancel);
    auto result = co_await std::move(formatting);
    // Only the description survives, as EngineFailure has no other field; callers can show the
    // failure but cannot branch on its kind.
    if (!result)
        co_return unexpected(EngineFailure{result.error().description()});
    co_return *result;
}

} // namespace veskaro
