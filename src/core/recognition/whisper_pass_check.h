// SPDX-License-Identifier: MIT
// Whether the text of one whisper pass can stand as a dictation's final text.
//
// A stock Whisper model decoding an audio context cut to the recording's
// length often fails to find the end and repeats itself. The tests are the
// ones Whisper itself applies before it falls back to a higher temperature
// (OpenAI's reference decoder and whisper.cpp share the thresholds: a
// compression ratio over 2.4 or an average log-probability under -1.0 fail
// the text, unless a no-speech probability over 0.6 says the audio was
// silence), plus two of our own that a loop cannot slip past:
//
//   end of text written, 今日は晴れです。      → Accepted
//   the token cap reached first               → NoEnd
//   こんにちは ×32 (ratio far over 2.4)        → Repetitive
//   one phrase of 4 tokens 3 times in a row   → Loop
//
// Left alone: an empty text (nothing to repeat), and a short repeat such as
// はいはいはい, which people say.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

namespace veskaro {

struct WhisperPassOutcome {
    // The text's tokens, without whisper's special tokens.
    std::vector<int> tokens{};
    // The decoder wrote its end of text (not stopped by the token cap).
    bool reachedEnd = false;
    // Over the text's tokens and the end of text.
    double averageLogProbability = 0;
    double noSpeechProbability = 0;
    QString text{};
};

enum class WhisperPassVerdict {
    Accepted,
    // Silence by whisper's no-speech test: whisper drops such a text itself.
    Silence,
    NoEnd,
    Repetitive,
    Unlikely,
    Loop,
};

namespace WhisperPassCheck {

// whisper.cpp's defaults (whisper_full_default_params), which are OpenAI's.
inline constexpr double kCompressionRatioThreshold = 2.4;
inline constexpr double kLogProbabilityThreshold = -1.0;
inline constexpr double kNoSpeechThreshold = 0.6;

[[nodiscard]] WhisperPassVerdict check(const WhisperPassOutcome& outcome);
// The UTF-8 text's size over its zlib-compressed size, as OpenAI's decoder
// measures it; 0 for an empty text.
[[nodiscard]] double compressionRatio(const QByteArray& utf8);
// A run of one n-gram repeated back to back: at least 3 copies, and at least
// 12 tokens in all (so 12 copies of one token, 6 of two, 4 of three).
[[nodiscard]] bool hasRepeatedRun(const std::vector<int>& tokens);
// Why a pass failed, in Japanese (UTF-8) for the diagnostic log: no text of the user's.
[[nodiscard]] const char* describe(WhisperPassVerdict verdict);

} // namespace WhisperPassCheck

} // namespace veskaro
