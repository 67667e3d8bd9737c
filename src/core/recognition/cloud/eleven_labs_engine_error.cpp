// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/eleven_labs_engine_error.h"

#include "core/kit/cloud_failure_text.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/shell/key_ring.h"

namespace veskaro {

namespace {
// Shown in the message only. It must stay equal to ElevenLabsEngine::uploadLimitBytes, which does
// the refusing, or the user is told a wrong limit.
constexpr qint64 kUploadLimitBytes = 2'147'483'648;
}

// The wording for the user. It may contain parts of the service's reply, so logs take
// logSafeDescription() instead.
QString ElevenLabsEngineError::description() const
{
    switch (kind) {
    case Kind::AudioTooLarge:
        return QStringLiteral("音声が大きすぎて、クラウド（Scribe）へ送れません（") + MeetingAudioImport::sizeText(size)
            + QStringLiteral("・送れるのは ") + MeetingAudioImport::sizeText(kUploadLimitBytes) + QStringLiteral(" まで）");
    case Kind::Http:
        // Passes on the reply's code and excerpt, which the log variant leaves out.
        return cloud_failure_text::http(QStringLiteral("ElevenLabs"), status, {code, excerpt});
    case Kind::MissingApiKey:
        return QStringLiteral("ElevenLabs の APIキーが見つかりません（キーリング: ") + KeyRing::kElevenLabsService
            + QStringLiteral("）");
    case Kind::AudioUnreadable:
        return QStringLiteral("録音ファイルを読み込めませんでした");
    case Kind::UploadBodyUnwritable:
        return QStringLiteral("送る準備ができませんでした（端末の空き容量が足りない可能性があります）");
    case Kind::BadResponse:
        return QStringLiteral("ElevenLabs のレスポンスを解析できませんでした");
    case Kind::InsecureAddress:
        return QStringLiteral("ElevenLabs の接続先が https ではないため、APIキーを送りませんでした");
    case Kind::UnusableApiKey:
        return QStringLiteral("ElevenLabs の APIキーに使えない文字が含まれています（キーリング: ")
            + KeyRing::kElevenLabsService + QStringLiteral("）");
    }
    // Reached only if kind holds a value outside the enumerators; the text is then empty.
    return {};
}

QString ElevenLabsEngineError::logSafeDescription() const
{
    switch (kind) {
    case Kind::AudioTooLarge:
        // The exact byte count, where the user's text has a formatted size.
        return QStringLiteral("音声が上限より大きく送らなかった（") + QString::number(size) + QStringLiteral("B）");
    case Kind::Http:
        // Nothing of the reply: a service may quote what it was sent (the
        // key, words of the dictation) in its message or even its code.
        return QStringLiteral("ElevenLabs APIエラー (HTTP ") + QString::number(status) + QStringLiteral(")");
    case Kind::MissingApiKey:
        return QStringLiteral("ElevenLabs APIキー未登録");
    case Kind::AudioUnreadable:
        return QStringLiteral("録音ファイルの読み込みに失敗");
    case Kind::UploadBodyUnwritable:
        return QStringLiteral("送信本文の一時ファイルを書けなかった");
    case Kind::BadResponse:
        return QStringLiteral("ElevenLabs 応答の解析に失敗");
    case Kind::InsecureAddress:
        return QStringLiteral("接続先が https でないため送らなかった");
    case Kind::UnusableApiKey:
        return QStringLiteral("APIキーに制御文字があり送らなかった");
    }
    return {};
}

QString ReplyNotJson::description() const
{
    // The parser's message is left out here and appears only in the log text.
    return QStringLiteral("ElevenLabs のレスポンスを JSON として読めませんでした");
}

QString ReplyNotJson::logSafeDescription() const
{
    return QStringLiteral("ElevenLabs 応答が JSON でない（") + message + QStringLiteral("）");
}

QString CloudRecognitionFailure::description() const
{
    // The generic lambda is compiled for each alternative of the variant, so a new failure type
    // must offer both description() and logSafeDescription().
    return std::visit([](const auto& e) { return e.description(); }, m_v);
}

QString CloudRecognitionFailure::logSafeDescription() const
{
    return std::visit([](const auto& e) { return e.logSafeDescription(); }, m_v);
}

RecognitionError CloudRecognitionFailure::recognitionError() const
{
    using What = RecognitionError::What;
    // Stays for failures that no branch below names, for example an HTTP 500, an oversized file or
    // an unreadable recording.
    What what = What::Recognition;
    // The order matters: a TransportError can itself be TimedOut or Cancelled. If transportError()
    // were asked first, both would be reported as Connection.
    if (isTimeout())
        what = What::TimeLimit;
    else if (isCancelled())
        what = What::Cancelled;
    else if (transportError())
        what = What::Connection;
    else if (is(ElevenLabsEngineError::Kind::MissingApiKey) || is(ElevenLabsEngineError::Kind::UnusableApiKey)
             || is(ElevenLabsEngineError::Kind::InsecureAddress))
        what = What::Unavailable;
    // Carries both texts along, so the receiver can show one and log the other without knowing the
    // cloud failure's type.
    return {what, description(), logSafeDescription()};
}

} // namespace veskaro
