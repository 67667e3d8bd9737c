// SPDX-License-Identifier: MIT
#include "core/meetings/file_transcription_outcome.h"

#include "core/kit/text.h"

namespace veskaro::FileTranscriptionOutcome {

// Turns the end of a file transcription into what the user is shown: decide() handles a finished
// body and adds a notice if the on-device engine stepped in, while failureMessage() words an
// error.
Result decide(const QString& body, bool rescued, bool wantedSpeakers)
{
    if (text::isBlank(body))
        return Result::failed(noSpeechMessage);
    if (!rescued)
        return Result::done(body, std::nullopt);
    return Result::done(body, wantedSpeakers ? rescuedWithoutSpeakersLine : rescuedLine);
}

QString failureMessage(const RecognitionError& error, bool triedOnDevice)
{
    using What = RecognitionError::What;
    const QString base = error.what == What::TimeLimit
        ? QStringLiteral("通信がタイムアウトしました。回線が不安定か、サーバーの処理に時間がかかりすぎています。")
        : error.description;
    // Tested before the advice below, so that nobody is told to switch to the on-device engine
    // after it was already tried.
    if (triedOnDevice)
        return base + QStringLiteral("（オンデバイスでも試しましたが、文字を取れませんでした）");
    if (error.what == What::TimeLimit || error.what == What::Connection) {
        return base + QStringLiteral("もう一度試すか、エンジンを端末内（オンデバイス）に切り替えてください")
            + QStringLiteral("（長時間の録音も数分で完了し、外部送信もありません）");
    }
    return base;
}

} // namespace veskaro::FileTranscriptionOutcome
