// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/eleven_labs_recogniser.h"

#include "core/history/history_text.h"
#include "core/kit/engine_raw_values.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Adapts the cloud client to the recogniser interface: a transcription hands its path to the
// client, awaits the upload and turns the outcome into the interface's own types. With a null
// client it ends before an upload starts, with the same error as a missing key. Failures that the
// client reports go through uploadFailed, which adds whether the audio had left. The object holds
// only the client pointer and the key check, so no call here depends on an earlier one.
QString ElevenLabsRecogniser::rawValue() const { return QString(kElevenLabsEngineRawValue); }

QString ElevenLabsRecogniser::consentName() const
{
    return QStringLiteral("elevenLabs");
}

QString ElevenLabsRecogniser::historyToken() const { return HistoryText::Parsed::scribeToken; }

bool ElevenLabsRecogniser::isAvailable() const
{
    // When set, m_keyPresent decides alone and the client is not asked; without it, a null client
    // counts as unavailable.
    if (m_keyPresent)
        return m_keyPresent();
    return m_client && m_client->isAvailable();
}

namespace {

RecognitionError missingKey()
{
    return CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::MissingApiKey))
        .recognitionError();
}

// A failure of a file's or a recording's upload, saying whether the audio had left.
RecognitionError uploadFailed(const CloudRecognitionFailure& failure)
{
    RecognitionError error = failure.recognitionError();
    error.audioSent = !ElevenLabsEngine::isPreSendError(failure);
    return error;
}

} // namespace

QCoro::Task<Expected<HeardRecording, RecognitionError>>
ElevenLabsRecogniser::transcribeRecording(QString path, double seconds, CancellationToken cancel)
{
    if (!m_client)
        co_return unexpected(missingKey());
    // path and cancel are moved from here, so nothing below may read them. No member is read after
    // the await either, heard being static.
    auto uploading = m_client->transcribeDictation(std::move(path), seconds, std::move(cancel));
    const auto result = co_await std::move(uploading);
    co_return heard(result);
}

Expected<HeardRecording, RecognitionError>
ElevenLabsRecogniser::heard(const Expected<ScribeDictationResult, CloudRecognitionFailure>& result)
{
    if (!result)
        return unexpected(uploadFailed(result.error()));
    const ScribeDictationResult& answer = *result;
    if (answer.fellBackFromFLAC)
        DiagnosticLog::write(ElevenLabsEngine::flacFallbackLogLine);
    // Logged whichever upload won, because a resend took place even when the first one answered.
    // The two-string arg() fills %1 and %2 in a single pass.
    if (answer.resent)
        DiagnosticLog::write(QStringLiteral("クラウド認識: 返事が無いので送り直した → %1が先に答えた（%2 秒）")
                                 .arg(answer.answeredByResend ? QStringLiteral("送り直し") : QStringLiteral("最初の送信"),
                                      QString::asprintf("%.2f", answer.seconds)));
    return HeardRecording{.text = answer.text, .transferNote = answer.upload().logFragment()};
}

QCoro::Task<Expected<QString, RecognitionError>> ElevenLabsRecogniser::transcribeFile(QString path,
                                                                                     CancellationToken cancel)
{
    if (!m_client)
        co_return unexpected(missingKey());
    auto uploading = m_client->transcribeFile(std::move(path), ScribeKeyterms::empty(), std::move(cancel));
    const auto result = co_await std::move(uploading);
    if (!result)
        co_return unexpected(uploadFailed(result.error()));
    co_return *result;
}

std::optional<QString> ElevenLabsRecogniser::refusesFile(qint64 bytes,
                                                         const std::function<std::optional<double>()>& seconds) const
{
    // seconds is called whatever the size is, so it must hold a callable. An empty answer means
    // the length is unknown, and then only the size can refuse the file.
    return MeetingAudioImport::rejectionMessage(bytes, seconds(), kind);
}

QCoro::Task<Expected<QList<SpeakerTurn>, RecognitionError>>
ElevenLabsRecogniser::transcribeFileBySpeaker(QString path, CancellationToken cancel)
{
    if (!m_client)
        co_return unexpected(missingKey());
    auto uploading = m_client->transcribeFileDiarized(std::move(path), {}, std::move(cancel));
    const auto result = co_await std::move(uploading);
    if (!result)
        co_return unexpected(uploadFailed(result.error()));
    QList<SpeakerTurn> turns;
    // One turn per segment, in the order received; neighbouring segments of the same speaker are
    // not joined.
    for (const auto& segment : *result)
        turns << SpeakerTurn{.speaker = segment.speaker, .text = segment.text};
    co_return turns;
}

void ElevenLabsRecogniser::releaseSpent()
{
    // Without a client no upload was ever started, so there is nothing to release.
    if (m_client)
        m_client->releaseSpentUploads();
}

} // namespace veskaro
