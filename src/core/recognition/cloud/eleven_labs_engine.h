// SPDX-License-Identifier: MIT
// The client of the ElevenLabs speech-to-text service (Scribe v2), the cloud
// recogniser: keys, requests, the dictation's resend race, file uploads. The
// bytes on the wire are ScribeWire's, large bodies on disk ScribeUploadBody's.
// One instance lives for the whole run. Every request is one
// multipart upload to "<base address>/v1/speech-to-text" carrying the API key,
// read from the key ring at the moment of the request, in "xi-api-key".
//
// The key goes only where it is safe: the base address (a setting) must be
// https, or a loopback address; no request ever follows a redirect; neither
// the key nor a key term can carry a control character into the request.
#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include "core/kit/cancellation.h"
#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/recognition/cloud/cloud_transfer.h"
#include "core/recognition/cloud/eleven_labs_engine_error.h"
#include "core/recognition/cloud/key_terms.h"
#include "core/recognition/cloud/scribe_audio_payload.h"
#include "core/recognition/cloud/scribe_upload_body.h"
#include "core/recognition/cloud/scribe_upload_race.h"
#include "core/recognition/cloud/scribe_wire.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace veskaro {

class AudioFileDecoder;
class AudioConverterFactory;
class KeyRing;
class UserDefaults;

// Where and how the engine talks to the service; the composition root fills it.
struct ElevenLabsServices {
    QUrl baseAddress = QUrl(QStringLiteral("https://api.elevenlabs.io"));
    Clock* clock = nullptr;                      // required: every wait and time stamp
    AudioFileDecoder* decoder = nullptr;         // required for uploads of recordings and files
    AudioConverterFactory* converters = nullptr; // required for uploads of recordings and files
    ScribeUploadBody::FreeSpaceProbe freeSpace;  // the body's volume; empty: the system's answer
    const KeyRing* keyRing = nullptr;            // the API key's store; none: no key is ever found
};

class ElevenLabsEngine final {
public:
    using EngineError = ElevenLabsEngineError;
    using Failure = CloudRecognitionFailure;
    template <class T>
    using Result = Expected<T, Failure>;
    using DictationResult = ScribeDictationResult;

    using CreditStatus = ScribeWire::CreditStatus;
    using TranscriptSegment = ScribeWire::TranscriptSegment;
    using Envelope = ScribeWire::Envelope;

    using Services = ElevenLabsServices;

    static inline const QString keyRingService = QStringLiteral("veskaro.elevenlabs");
    static inline const QString keyRingAccount = QStringLiteral("veskaro");
    // The setting that names the service's base address (scheme and host).
    static inline const QString baseAddressSettingKey = QStringLiteral("elevenLabsBaseURL");
    static inline const QString flacFallbackLogLine =
        QStringLiteral("クラウド認識: FLAC を断られたので WAV で送り直した（以後この起動中は WAV）");
    static constexpr std::chrono::seconds uploadResourceTimeout{21'600};
    // Largest audio file sent: above it nothing leaves the machine.
    static constexpr qint64 uploadLimitBytes = 2'147'483'648;

    [[nodiscard]] static QUrl defaultBaseAddress() { return ElevenLabsServices{}.baseAddress; }
    // The base address the user set under baseAddressSettingKey, or the
    // default when none (or no absolute address) is stored. Whether the key
    // may go there is decided per request.
    [[nodiscard]] static QUrl baseAddress(const UserDefaults& defaults);

    ElevenLabsEngine(QString modelID, QString languageCode, ScribeAudioPayload::Compression dictationCompression,
                     Services services = {});
    ~ElevenLabsEngine();

    // Whether its key is stored.
    [[nodiscard]] bool isAvailable() const;

    [[nodiscard]] const QString& modelID() const { return m_modelID; }
    [[nodiscard]] const QString& languageCode() const { return m_languageCode; }
    [[nodiscard]] const QUrl& endpoint() const { return m_endpoint; }

    // --- The dictation upload: a resend race, FLAC when it is smaller ---
    QCoro::Task<Result<DictationResult>> transcribeDictation(QString path, double audioSeconds,
                                                             CancellationToken cancel = {});
    QCoro::Task<Result<DictationResult>> transcribeDictation(QString path, double resendAfter, double giveUpAfter,
                                                             CancellationToken cancel);

    // What the dictation uploads left behind (their replies), kept so that
    // deleting them does not hold the main thread up while the text is
    // pasted: released here, or before the next dictation's upload.
    void releaseSpentUploads();

    // --- Files the user picks ---
    // One upload, speaker separation off; the 16 kHz WAV form when smaller,
    // else the file's own bytes, streamed from disk.
    QCoro::Task<Result<QString>> transcribeFile(QString path, ScribeKeyterms keyterms = {},
                                                CancellationToken cancel = {});
    // One upload with speaker separation; the file's own bytes go up from a
    // private body file, written in 1 MiB pieces.
    QCoro::Task<Result<QList<TranscriptSegment>>> transcribeFileDiarized(QString path, ScribeKeyterms keyterms = {},
                                                                         CancellationToken cancel = {});

    // The account's remaining character credit; nothing in the application asks.
    QCoro::Task<Result<CreditStatus>> fetchCreditStatus();

    // The failure came before anything was sent (so nothing left the device).
    [[nodiscard]] static bool isPreSendError(const Failure& failure);

    // Whether a WAV upload has succeeded after a FLAC refusal; the one engine
    // of the run then sends WAV for the rest of it.
    [[nodiscard]] bool flacRejected() const;

private:
    struct KeyedRequest;
    Expected<QString, Failure> readApiKey() const;
    QNetworkRequest uploadRequest(const QString& apiKey, const QString& boundary) const;
    Result<ScribeAudioPayload> dictationPayload(const QString& path, ScribeAudioPayload::Compression compression) const;
    QCoro::Task<Result<DictationResult>> sendDictation(ScribeAudioPayload payload, QString apiKey, double start,
                                                       bool fellBackFromFLAC, double resendAfter, double giveUpAfter,
                                                       CancellationToken cancel);
    QCoro::Task<CloudTransfer::Result> sendOnce(QNetworkRequest request, QIODevice* ownedBody,
                                                CancellationToken cancel);
    QNetworkAccessManager& uploadSession();
    Clock& clock() const;

    QString m_modelID;
    QString m_languageCode;
    ScribeAudioPayload::Compression m_dictationCompression;
    Services m_services;
    QUrl m_endpoint;
    QNetworkAccessManager* m_uploadSession = nullptr;
    QNetworkAccessManager* m_creditSession = nullptr;
    SpentTransfers m_spentUploads; // after the managers: a resend's manager may still be in it
    std::atomic<bool> m_flacRejected{false};
};

} // namespace veskaro
