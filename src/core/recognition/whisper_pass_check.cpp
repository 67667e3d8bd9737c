// SPDX-License-Identifier: MIT
#include "core/recognition/whisper_pass_check.h"

#include <algorithm>

#include <zlib.h>

namespace veskaro::WhisperPassCheck {

namespace {

// Puts one decoded text through a fixed chain of tests in check(), where the first match decides
// the verdict. The text is measured by compressionRatio() and the tokens by hasRepeatedRun(), so a
// loop can be caught in either form. Nothing is kept between calls.
constexpr size_t kMinimumCopies = 3;
constexpr size_t kMinimumRunTokens = 12;

} // namespace

double compressionRatio(const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return 0;
    // compressBound() is zlib's worst case, so the buffer cannot be too small; compress() then
    // overwrites size with the length really used.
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
        // Rounded up so that the run reaches 12 tokens: n = 1 needs 12 copies, n = 4 needs 3, and
        // n = 5 still needs 3, which makes 15 tokens.
        const size_t copies = std::max(kMinimumCopies, (kMinimumRunTokens + n - 1) / n);
        if (n * copies > count)
            continue;
        // In a run of copies every token after the first copy equals the
        // one n before it.
        size_t equalToTheOneBefore = 0;
        for (size_t i = n; i < count; ++i) {
            equalToTheOneBefore = tokens[i] == tokens[i - n] ? equalToTheOneBefore + 1 : 0;
            // The first copy has nothing before it to equal, hence copies - 1: for n = 4 the
            // eighth match in a row, at i = 11, completes three copies.
            if (equalToTheOneBefore >= n * (copies - 1))
                return true;
        }
    }
    return false;
}

WhisperPassVerdict check(const WhisperPassOutcome& outcome)
{
    if (outcome.text.trimmed().isEmpty() && outcome.tokens.empty())
        return WhisperPassVerdict::Accepted;
    // Whisper's own order: silence outweighs a text that looks unlikely.
    if (outcome.noSpeechProbability > kNoSpeechThreshold &&
        outcome.averageLogProbability < kLogProbabilityThreshold)
        return WhisperPassVerdict::Silence;
    // Tested before the ratio, so a loop that ran into the token cap is reported as NoEnd, not
    // Repetitive.
    if (!outcome.reachedEnd)
        return WhisperPassVerdict::NoEnd;
    if (compressionRatio(outcome.text.toUtf8()) > kCompressionRatioThreshold)
        return WhisperPassVerdict::Repetitive;
    if (outcome.averageLogProbability < kLogProbabilityThreshold)
        return WhisperPassVerdict::Unlikely;
    if (hasRepeatedRun(outcome.tokens))
        return WhisperPassVerdict::Loop;
    return WhisperPassVerdict::Accepted;
}

const char* describe(WhisperPassVerdict verdict)
{
    switch (verdict) {
    case WhisperPassVerdict::Accepted:
        return "合格";
    case WhisperPassVerdict::Silence:
        return "無音";
    case WhisperPassVerdict::NoEnd:
        return "トークンの上限までに文が終わらなかった";
    case WhisperPassVerdict::Repetitive:
        return "圧縮率が2.4を超えた（同じ言葉の繰り返し）";
    case WhisperPassVerdict::Unlikely:
        return "平均の対数確率が-1.0未満（自信のない読み）";
    case WhisperPassVerdict::Loop:
        return "同じ句が続けて繰り返された";
    }
    return "";
}

} // namespace veskaro::WhisperPassCheck
