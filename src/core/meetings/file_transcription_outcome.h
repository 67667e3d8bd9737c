// SPDX-License-Identifier: MIT
// How a finished file transcription is presented: the transcript with an
// optional notice, or a failure message; and the wording of a recognition
// error. Stateless; the file-transcription flow is its caller.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

// A recognition error as the outcome needs to see it: its text, and whether
// the network gave up (a time-out words differently, any network error gets
// advice to switch engines).
struct FileRecognitionFailure {
    enum class Network { None, TimedOut, Other };
    QString text;
    QString logSafeText;
    Network network = Network::None;

    [[nodiscard]] QString description() const { return text; }
    [[nodiscard]] QString logSafeDescription() const { return logSafeText; }
};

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
[[nodiscard]] QString failureMessage(const FileRecognitionFailure& error, bool triedOnDevice);

} // namespace FileTranscriptionOutcome
} // namespace veskaro
