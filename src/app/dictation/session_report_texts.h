// SPDX-License-Identifier: MIT
// The texts the controller composes about a dictation: the slow-start and
// slow-finish lines of the diagnostic log, the outcome of a dictation that
// produced no text, the lines for an insertion that did not land and the
// history trace of a cancelled recording. Pure functions; the callers write
// or show what they return.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "core/audio/audio_recorder.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/insertion/text_inserter.h"
#include "core/recognition/common/recognition_error.h"

namespace veskaro::SessionReport {

// "認識に失敗した（端末内(whisper.cpp)）: on-device: failed to decode", or
// "…がタイムアウトした…", with the recogniser's log name; a recording
// recognised again from the history says 再認識.
[[nodiscard]] QString recognitionFailedLine(const RecognitionError& error, const QString& engine, bool again = false);
// What the history keeps beside a recording that got no text: the reason, not the advice.
[[nodiscard]] QString recognitionFailureNote(const RecognitionError& error);

// "マイクが開くまで 0.42 秒（列待ち … ）・最初の音まで 0.51 秒"; nothing under 0.3 s.
[[nodiscard]] std::optional<QString> slowMicStartLine(double untilMic, std::optional<double> firstAudio,
                                                      const std::optional<AudioRecorder::StartTimings>& timings);

struct FinishTimes {
    QDateTime finishBeganAt;
    QDateTime recordingStoppedAt;
    QDateTime recognizedAt;
    QDateTime preprocessedAt;
    QDateTime formattedAt;
    QDateTime postProcessedAt;
    QDateTime insertedAt;
};
// "止めてから入るまで 1.20 秒（…）・ElevenLabs＋claude・送信 flac 12KB", with the
// recogniser's log name and its transfer note; nothing when the times go
// backwards or the whole took under a second.
[[nodiscard]] std::optional<QString> slowFinishLine(const FinishTimes& times, const QString& engine,
                                                    std::optional<FormatterEngineKind> formatter, int formattedLines,
                                                    const QString& transferNote);

struct EmptyResultOutcome {
    QString notice;
    QString lastText;
    bool isConfirmation = false;
    friend bool operator==(const EmptyResultOutcome&, const EmptyResultOutcome&) = default;
};
// What to say about a dictation that came out empty, unless the user's own
// rules or commands emptied it or it was held under 0.9 s.
[[nodiscard]] std::optional<EmptyResultOutcome> emptyResultOutcome(bool finalIsEmpty,
                                                                   const std::optional<QDateTime>& startedAt,
                                                                   const QDateTime& stoppedAt,
                                                                   const AudioRecorder::RecordingSignal& signal,
                                                                   bool intentionallyEmptied);

// The text before the dictionary rules was not blank and after them it is.
[[nodiscard]] bool rulesErasedText(const QString& before, const QString& after);

struct NotLandedLines {
    QString menu;
    QString notice;
    friend bool operator==(const NotLandedLines&, const NotLandedLines&) = default;
};
// `attempted` is absent for a password field's dictation: its text is named
// nowhere, and no history keeps it.
[[nodiscard]] NotLandedLines insertionDidNotLandLines(const TextInserter::InsertionFailure& failure,
                                                      const std::optional<QString>& attempted, bool fromEmojiPalette);

// What an insertion's outcome means for the menu's recent line and the
// panel: the note put in front of the text (for a password field the note
// stands alone), the notice, and whether one Ctrl+Z undoes it. The
// dictation and the emoji palette word the first three outcomes and a copy
// that failed their own way (an emoji is in no history); the rest read the
// same for both. A text left on the clipboard in a terminal names the
// terminal's paste key. A password field's dictation (`passwordDictation`,
// or a password field's outcome) keeps its text in no history, so no line
// sends the user there for it.
struct InsertionOutcomeLines {
    enum class Undo { OneStep, Partial, None };
    Undo undo = Undo::None;
    QString note;
    bool noteReplacesText = false;
    std::optional<QString> notice;
    friend bool operator==(const InsertionOutcomeLines&, const InsertionOutcomeLines&) = default;
};
[[nodiscard]] InsertionOutcomeLines insertionOutcomeLines(const TextInserter::Outcome& outcome, bool fromEmojiPalette,
                                                        bool passwordDictation = false);

// The spoken copy command's note after the text on the menu's line, and
// the notice of a copy that failed: a password field's text, kept nowhere,
// must be spoken again.
struct CopyOnlyLines {
    QString note;
    std::optional<QString> notice;
    friend bool operator==(const CopyOnlyLines&, const CopyOnlyLines&) = default;
};
[[nodiscard]] CopyOnlyLines copyOnlyLines(const TextInserter::Outcome& outcome, bool passwordDictation);

} // namespace veskaro::SessionReport
