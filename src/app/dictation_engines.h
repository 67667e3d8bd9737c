// SPDX-License-Identifier: MIT
// The recognisers and formatters as one dictation calls them: the on-device
// live session and file pass, the cloud upload, Claude and the on-device
// language model. The controller's session works only through this seam, so
// that its every branch can run against scripted engines on virtual time;
// RealDictationEngines forwards to the program's engines.
#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "core/kit/pcm_buffer.h"
#include "core/formatting/claude_error.h"
#include "core/formatting/formatting_context.h"
#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/recognition/eleven_labs_engine_error.h"
#include "core/recognition/recognition_error.h"
#include "core/recognition/scribe_upload_race.h"

namespace veskaro {

class ClaudeFormatter;
class ElevenLabsEngine;
class OnDeviceFormatter;
class OnDeviceSpeechEngine;

// A failure of the on-device formatter, in the user's words.
struct EngineFailure {
    QString description;
    friend bool operator==(const EngineFailure&, const EngineFailure&) = default;
};

class DictationEngines {
public:
    // One dictation recognised on the device while it is spoken.
    class LiveSession {
    public:
        virtual ~LiveSession() = default;
        // From the audio thread, one buffer at a time.
        virtual void feed(const PcmBuffer& buffer) = 0;
        virtual QCoro::Task<Expected<QString, RecognitionError>> finish(CancellationToken cancel) = 0;
        virtual QCoro::Task<void> cancel() = 0;
    };
    using PartialHandler = std::function<void(const QString&)>;
    using CloudResult = Expected<ScribeDictationResult, CloudRecognitionFailure>;

    virtual ~DictationEngines() = default;

    [[nodiscard]] virtual bool onDeviceReady() const = 0;
    // The hints steer the recognition; the live text goes to the handler.
    virtual QCoro::Task<Expected<std::shared_ptr<LiveSession>, RecognitionError>>
    makeSession(QStringList contextWords, PartialHandler onPartial) = 0;
    // The whole recording again, without hint words.
    virtual QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString path, CancellationToken cancel) = 0;

    [[nodiscard]] virtual bool cloudAvailable() const = 0;
    virtual QCoro::Task<CloudResult> transcribeDictation(QString path, double audioSeconds,
                                                         CancellationToken cancel) = 0;
    // What the finished uploads left behind is released: called once the
    // text is in the field, so that its deletion never delays the paste.
    virtual void releaseSpentUploads() {}

    virtual QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) = 0;
    [[nodiscard]] virtual bool onDeviceFormatterAvailable() const = 0;
    virtual void prewarmOnDevice(const FormattingContext& context) = 0;
    // A cancelled token (the dictation's time limit) ends the model's request.
    virtual QCoro::Task<Expected<QString, EngineFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                         CancellationToken cancel) = 0;
};

// The program's engines behind the seam; each pointer may be null (that
// engine then reports itself unavailable).
class RealDictationEngines final : public DictationEngines {
public:
    RealDictationEngines(OnDeviceSpeechEngine* speech, ElevenLabsEngine* cloud, ClaudeFormatter* claude,
                         OnDeviceFormatter* onDeviceFormatter, std::function<bool()> cloudKeyPresent);

    bool onDeviceReady() const override;
    QCoro::Task<Expected<std::shared_ptr<LiveSession>, RecognitionError>>
    makeSession(QStringList contextWords, PartialHandler onPartial) override;
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString path, CancellationToken cancel) override;
    bool cloudAvailable() const override;
    QCoro::Task<CloudResult> transcribeDictation(QString path, double audioSeconds, CancellationToken cancel) override;
    void releaseSpentUploads() override;
    QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) override;
    bool onDeviceFormatterAvailable() const override;
    void prewarmOnDevice(const FormattingContext& context) override;
    QCoro::Task<Expected<QString, EngineFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                 CancellationToken cancel) override;

private:
    OnDeviceSpeechEngine* m_speech;
    ElevenLabsEngine* m_cloud;
    ClaudeFormatter* m_claude;
    OnDeviceFormatter* m_onDeviceFormatter;
    std::function<bool()> m_cloudKeyPresent;
};

} // namespace veskaro
