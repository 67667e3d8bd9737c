// SPDX-License-Identifier: MIT
// How a finished file transcription is presented: the transcript with an
// optional notice, or a failure message; and the wording of a recognition
// error. Stateless; the file-transcription flow is its caller.
#pragma once

#include <optional>

#include <QString>

#include "core/recognition/common/recognition_error.h"

namespace veskaro {

namespace FileTranscriptionOutcome {

struct Result {
    enum class Kind { Done, Failed };
    Kind kind = Kind::Failed;
    QString text;                  // Done: the transcript; Failed: the message
    std::optional<QString> notice; // Done only

    static Result done(QString text, std::optional<QString> notice) { return {Kind::Done, std::move(text), std::move(notice)}; }
    static Result failed(QString message) { return {Kind::Failed, std::move(message), std::nullopt}; }
    friend bool operator==(const Result&, const Result&) = default;
};

inline const QString rescuingLine =
    QStringLiteral("クラウド認識が使えないので、オンデバイスで認識し直しています（長い音声ほど時間がかかります）");
inline const QString rescuedLine = QStringLiteral("クラウド認識が使えなかったので、オンデバイスで認識しました");
inline const QString rescuedWithoutSpeakersLine =
    QStringLiteral("クラウド認識が使えなかったので、オンデバイスで認識しました（このため話者は分けられていません）");
inline const QString noSpeechMessage = QStringLiteral("文字を認識できませんでした（無音だった可能性があります）");

// A blank body (white space and line breaks only) is the no-speech failure;
// any other body is kept as it is, untrimmed.
[[nodiscard]] Result decide(const QString& body, bool rescued, bool wantedSpeakers);
// A time-out words differently, and a failed connection or time-out gets
// the advice to switch engines.
[[nodiscard]] QString failureMessage(const RecognitionError& error, bool triedOnDevice);

} // namespace FileTranscriptionOutcome
} // namespace veskaro
