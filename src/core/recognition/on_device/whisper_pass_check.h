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
//   a cap reached that speech could fill      → Accepted (28 s of fast
//                                               speech reaches whisper's 220)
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
    // The cap the pass decoded under (0: none known) and the audio's length:
    // a cap that speech of that length could fill is no sign of a loop.
    int tokenCap = 0;
    double audioSeconds = 0;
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
// Whether speech of that length could write that many tokens: fast
// Japanese speech stays under ten a second.
[[nodiscard]] bool speechCouldFill(int tokens, double audioSeconds);
// whisper.cpp's own test of a decoder that lost its way: over 32 tokens
// whose last 32 have an entropy under 2.4 (whisper_sequence_score).
[[nodiscard]] bool failsEntropy(const WhisperPassOutcome& outcome);
// whisper.cpp's ranking of the attempts at one window, applied across
// attempts: one its entropy test fails ranks below one it does not; then the
// higher score (the average log-probability, whisper's length penalty off).
[[nodiscard]] bool ranksAbove(const WhisperPassOutcome& a, const WhisperPassOutcome& b);
// Why a pass failed, for the diagnostic log: no text of the user's.
[[nodiscard]] const char* describe(WhisperPassVerdict verdict);

} // namespace WhisperPassCheck

} // namespace veskaro
