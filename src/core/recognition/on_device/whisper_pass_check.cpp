// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/whisper_pass_check.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <zlib.h>

namespace veskaro::WhisperPassCheck {

namespace {

// Judges a pass from the figures in its outcome alone, keeping no state between calls. check()
// runs its tests in a fixed order and returns at the first that decides, so a pass that fails
// several gets one verdict. failsEntropy() has no part in that verdict: it serves ranksAbove(),
// which puts two attempts in order.
constexpr size_t kMinimumCopies = 3;
constexpr size_t kMinimumRunTokens = 12;
// Fast Japanese speech stays under ten tokens a second; a margin over it.
constexpr double kMostSpeechTokensPerSecond = 12;
// whisper_sequence_score's window and whisper_full_default_params' threshold.
constexpr size_t kEntropyWindow = 32;
constexpr double kEntropyThreshold = 2.4;

} // namespace

double compressionRatio(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return 0;
    // compressBound gives the worst case, so the buffer is large enough; compress() then
    // overwrites size with the length it really wrote.
    uLongf size = compressBound(uLong(utf8.size()));
    QByteArray compressed(qsizetype(size), Qt::Uninitialized);
    if (compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
                 reinterpret_cast<const Bytef*>(utf8.constData()), uLong(utf8.size())) != Z_OK ||
        size == 0)
        return 0;
    return double(utf8.size()) / double(size);
}

bool hasRepeatedRun(const std::vector<int>& tokens)
{
    const size_t count = tokens.size();
    for (size_t n = 1; n * kMinimumCopies <= count; ++n) {
        // Rounded up so that the run has at least 12 tokens: a phrase of 5 needs 3 copies, since
        // 16 / 5 gives 3, and a phrase of 2 needs 6.
        const size_t copies = std::max(kMinimumCopies, (kMinimumRunTokens + n - 1) / n);
        if (n * copies > count)
            continue;
        // In a run of copies every token after the first copy equals the
        // one n before it.
        size_t equalToTheOneBefore = 0;
        for (size_t i = n; i < count; ++i) {
            // One mismatch starts the count again, so a run is found wherever it begins. For a
            // phrase of 4 tokens, 8 matches in a row prove 3 copies.
            equalToTheOneBefore = tokens[i] == tokens[i - n] ? equalToTheOneBefore + 1 : 0;
            if (equalToTheOneBefore >= n * (copies - 1))
                return true;
        }
    }
    return false;
}

// A cap of 220 could be filled by 28 s of audio (336 tokens at most) but not by 10 s (120). A cap
// of 0 counts as not fillable, so a pass without an end then fails.
bool speechCouldFill(int tokens, double audioSeconds)
{
    return tokens > 0 && double(tokens) <= kMostSpeechTokensPerSecond * audioSeconds;
}

bool failsEntropy(const WhisperPassOutcome& outcome)
{
    // whisper counts the end of text among the sequence's tokens.
    std::vector<int> sequence = outcome.tokens;
    // Token ids are not negative, so -1 counts as a value of its own.
    if (outcome.reachedEnd)
        sequence.push_back(-1);
    if (sequence.size() <= kEntropyWindow)
        return false;
    std::map<int, int> counts;
    for (size_t i = sequence.size() - kEntropyWindow; i < sequence.size(); ++i)
        ++counts[sequence[i]];
    // The logarithm is natural: 8 tokens four times each give ln 8, about 2.08, and fail, while 32
    // different ones give about 3.47 and pass.
    double entropy = 0;
    for (const auto& [token, count] : counts) {
        const double p = double(count) / double(kEntropyWindow);
        entropy -= p * std::log(p);
    }
    return entropy < kEntropyThreshold;
}

bool ranksAbove(const WhisperPassOutcome& a, const WhisperPassOutcome& b)
{
    const bool aFails = failsEntropy(a);
    if (aFails != failsEntropy(b))
        return !aFails;
    return a.averageLogProbability > b.averageLogProbability;
}

WhisperPassVerdict check(const WhisperPassOutcome& outcome)
{
    // Comes first, so that an empty pass is accepted whatever its probabilities and its end.
    if (outcome.text.trimmed().isEmpty() && outcome.tokens.empty())
        return WhisperPassVerdict::Accepted;
    // Whisper's own order: silence outweighs a text that looks unlikely.
    if (outcome.noSpeechProbability > kNoSpeechThreshold &&
        outcome.averageLogProbability < kLogProbabilityThreshold)
        return WhisperPassVerdict::Silence;
    if (!outcome.reachedEnd && !speechCouldFill(outcome.tokenCap, outcome.audioSeconds))
        return WhisperPassVerdict::NoEnd;
    if (compressionRatio(outcome.text.toUtf8()) > kCompressionRatioThreshold)
        return WhisperPassVerdict::Repetitive;
    if (outcome.averageLogProbability < kLogProbabilityThreshold)
        return WhisperPassVerdict::Unlikely;
    // Catches a loop that is too small a part of the text to lift the compression ratio over its
    // threshold.
    if (hasRepeatedRun(outcome.tokens))
        return WhisperPassVerdict::Loop;
    return WhisperPassVerdict::Accepted;
}

// The thresholds are written out in these texts, so a change to the constants has to be made here
// too.
const char* describe(WhisperPassVerdict verdict)
{
    switch (verdict) {
    case WhisperPassVerdict::Accepted:
        return "accepted";
    case WhisperPassVerdict::Silence:
        return "silence";
    case WhisperPassVerdict::NoEnd:
        return "no end of text before the token cap";
    case WhisperPassVerdict::Repetitive:
        return "compression ratio over 2.4";
    case WhisperPassVerdict::Unlikely:
        return "average log-probability under -1.0";
    case WhisperPassVerdict::Loop:
        return "a phrase repeated back to back";
    }
    return "";
}

} // namespace veskaro::WhisperPassCheck
