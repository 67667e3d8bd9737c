// SPDX-License-Identifier: MIT
// The text sidecar next to every recording ("<base>.txt", UTF-8, "\n" line
// ends): what happened to one dictation. Key lines are "key: value"; a value
// runs on over every following line that is not a key line; "final: " comes
// last and everything after it is the final text.
//
//   raw: きょうはいい天気
//   engine: elevenlabs
//   cloudsent: scribe,claude
//   rules: きょうはいい天気
//   claude: 今日はいい天気です。
//   final: 今日はいい天気です。
//
// A dictation whose chosen formatter could not be used says so before the
// final text: "formatting: skipped（<why>）". A text the recogniser gave
// after its own check failed says which attempt it kept and why, after the
// engine: "check: <note>".
//
// This is a stored format and its ambiguities are kept on purpose, because
// files already written rely on them:
// - a value (or the final text) whose own line begins with a key not seen
//   yet ("mode: x") is read as that key; once the key has been seen, the line
//   is a continuation;
// - a final text holding a line that begins with "final: " is cut at the last
//   such line; the part before it joins the last header value;
// - values are trimmed when read, so leading or trailing blanks and blank
//   lines of a text do not survive;
// - parse() cuts at the last line beginning "final: " while finalText() cuts
//   at the last "\nfinal: " (or a leading "final: "), and finalText() reads a
//   file without keys (older sidecars) as its final text, where parse() finds
//   none.
#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "core/history/history_privacy.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro::HistoryText {

struct Parsed {
    // The tokens of the "cloudsent" line.
    static inline const QString scribeToken = QStringLiteral("scribe"); // audio went to ElevenLabs
    static inline const QString claudeToken = QStringLiteral("claude"); // text went to Claude

    // Signs of cloud use found on any line of the file.
    struct CloudEvidence {
        bool audio = false;
        bool text = false;
        bool operator==(const CloudEvidence&) const = default;
    };

    // Absent when the key is missing or its value is blank.
    std::optional<QString> raw;
    std::optional<QString> engine;
    std::optional<QString> cloudSent; // the comma-separated tokens as one string
    std::optional<QString> cleared;
    std::optional<QString> commands; // labels joined with "、"
    std::optional<QString> snippet;
    std::optional<QString> rules;
    std::optional<QString> mode;
    std::optional<QString> claude;
    std::optional<QString> onDevice; // the on-device model's output, stored under "apple: "
    std::optional<QString> formattingSkipped; // why the chosen formatter was not asked
    std::optional<QString> check; // the recogniser's text failed its check: which attempt was kept and why
    std::optional<QString> finalText;
    CloudEvidence cloudEvidence;

    bool operator==(const Parsed&) const = default;

    [[nodiscard]] bool isSnippet() const { return snippet.has_value(); }
    // The "cloudsent" pieces, trimmed, empty ones dropped.
    [[nodiscard]] QSet<QString> cloudSentTokens() const;
    [[nodiscard]] bool textIsCloud() const;
    // What left the device for this dictation; errs towards cloud.
    [[nodiscard]] HistoryPrivacy privacy() const;
};

// Never fails: unknown lines become continuations or are dropped.
[[nodiscard]] Parsed parse(const QString& content);
// The quick reader for display and copying; nullopt when blank.
[[nodiscard]] std::optional<QString> finalText(const QString& content);
// "cloudsent: scribe,claude": "scribe" first, then "claude", then the other
// non-blank tokens in order; nullopt when there is none.
[[nodiscard]] std::optional<QString> cloudSentLine(const QSet<QString>& tokens);
// The four-line record that data left the device although no text survived:
// "raw: \nengine: <engine>\n<cloudsent line>\nfinal: \n"; nullopt without tokens.
[[nodiscard]] std::optional<QString> cloudOnlyContent(const QString& engine, const QSet<QString>& cloudSent);
[[nodiscard]] Parsed::CloudEvidence cloudEvidence(const QString& content);

// What the pipeline knows at the end of a completed dictation; compose()
// decides which lines a sidecar carries.
struct Record {
    QString raw;
    QString engine;             // an engine's stored raw value ("elevenlabs" or "apple")
    QSet<QString> cloudSent;
    QString cleared;            // written only when it differs from raw
    QStringList commands;       // written when not empty, joined with "、"
    std::optional<QString> snippet; // the trigger phrase when a snippet replaced the utterance
    QString rules;              // not written for a snippet
    QString mode;               // not written for a snippet or "standard"
    enum class Model { None, Claude, OnDevice };
    Model model = Model::None;  // which formatter returned `modelOutput`
    QString modelOutput;
    // The formatter chosen could not be used: "skipped（<why>）", from fixed
    // texts of this program only.
    std::optional<QString> formattingSkipped;
    // The recogniser's text failed its own check and was kept all the same:
    // which attempt and why, from fixed texts of the recogniser only.
    std::optional<QString> check;
    QString finalText;
};

[[nodiscard]] QString compose(const Record& record);

// "<dir>/<base>.txt" for "<dir>/<base>.wav" (the recording's extension replaced).
[[nodiscard]] QString sidecarPath(const QString& recordingPath);

// Writes atomically, owner-only (0600), replacing an earlier sidecar.
Expected<void, files::FileError> write(const QString& sidecarPath, const QString& content);

} // namespace veskaro::HistoryText
