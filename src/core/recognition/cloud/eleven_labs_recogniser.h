// SPDX-License-Identifier: MIT
// ElevenLabs Scribe v2 behind the recogniser interface: it hears a dictation
// after the stop, from the recording uploaded with its resend race. It uses
// the program's one client, which it does not own.
#pragma once

#include <functional>

#include "core/recognition/cloud/eleven_labs_engine_error.h"
#include "core/recognition/cloud/scribe_upload_race.h"
#include "core/recognition/common/engine_kind.h"
#include "core/recognition/common/recogniser.h"

namespace veskaro {

class ElevenLabsEngine;

class ElevenLabsRecogniser final : public Recogniser {
public:
    // The setting's value that chooses it.
    static inline const EngineKind kind{QString(kElevenLabsEngineRawValue)};

    // A null client: a build without the service; nothing is ever sent then
    // (a dictation fails as without a key). `keyPresent` answers whether the
    // key is stored; the client asks the key ring when it is empty.
    explicit ElevenLabsRecogniser(ElevenLabsEngine* client, std::function<bool()> keyPresent = {})
        : m_client(client), m_keyPresent(std::move(keyPresent))
    {
    }

    QString rawValue() const override;
    QString displayName() const override { return QStringLiteral("ElevenLabs Scribe v2（クラウド・高精度）"); }
    QString logName() const override { return QStringLiteral("ElevenLabs"); }
    bool isCloud() const override { return true; }
    // Where ElevenLabs' consent was kept before each recogniser had its own:
    // AIConsentTarget::ElevenLabs's stored raw value, "elevenLabs".
    QString consentName() const override;
    QString historyToken() const override;
    bool isAvailable() const override;
    bool hearsWhileSpoken() const override { return false; }
    QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString path, double seconds,
                                                                               CancellationToken cancel) override;
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString path, CancellationToken cancel) override;
    bool separatesSpeakers() const override { return true; }
    // The service's own limits: 2 GiB and 10 hours.
    std::optional<QString> refusesFile(qint64 bytes,
                                       const std::function<std::optional<double>()>& seconds) const override;
    QCoro::Task<Expected<QList<SpeakerTurn>, RecognitionError>> transcribeFileBySpeaker(QString path,
                                                                                      CancellationToken cancel) override;
    void releaseSpent() override;

    // A dictation's upload as the plan hears it; the resend and the FLAC
    // refusal go to the log.
    [[nodiscard]] static Expected<HeardRecording, RecognitionError>
    heard(const Expected<ScribeDictationResult, CloudRecognitionFailure>& upload);

private:
    ElevenLabsEngine* m_client;
    std::function<bool()> m_keyPresent;
};

} // namespace veskaro
