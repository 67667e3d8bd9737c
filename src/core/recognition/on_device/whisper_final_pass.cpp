// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/whisper_final_pass.h"

#include <algorithm>

namespace veskaro {

namespace {

// Under this a pass's time is mostly overhead and says little of the speed.
constexpr int kFewestMeasuredTokens = 4;
constexpr int kFewestMeasuredPositions = 50;
// A step of several sequences costs more than one: the weights are read once
// for all of them, their attention and logits are not.
constexpr double kStepCostPerExtraSequence = 0.25;

QString temperatureText(float t)
{
    return QString::number(double(t), 'f', 1);
}

} // namespace

// Each half is learnt on its own: 500 positions encoded in 1.0 s with 3 tokens written set 0.002 s
// per position and leave the decoder's speed as it was.
void WhisperSpeed::learn(int positions, double encodeSeconds, int tokens, double decodeSeconds)
{
    if (positions >= kFewestMeasuredPositions && encodeSeconds > 0)
        encodeSecondsPerPosition = encodeSeconds / positions;
    if (tokens >= kFewestMeasuredTokens && decodeSeconds > 0)
        decodeSecondsPerToken = decodeSeconds / tokens;
}

// With 0.002 s per position and 0.01 s per token, 500 positions and 100 tokens by 5 decoders cost
// 1.0 s plus 100 steps of 0.02 s, 3.0 s in all. A speed still at 0 adds nothing, so the estimate
// means something only once known() is true.
double WhisperSpeed::estimate(int positions, int tokens, int decoders) const
{
    const double step = decodeSecondsPerToken * (1.0 + kStepCostPerExtraSequence * std::max(0, decoders - 1));
    return encodeSecondsPerPosition * positions + step * tokens;
}

WhisperFinalPass::WhisperFinalPass(double limitSeconds) : m_limit(limitSeconds) {}

WhisperFinalPass::Next WhisperFinalPass::firstPass(WhisperPassOutcome outcome, bool levelHeardNothing)
{
    // The check reads the outcome before the next line moves it away. The first pass then sits at
    // index 0 of both vectors, where m_kept points from the start, so this has to run before
    // attempted() or keptOutcome().
    m_firstVerdict = WhisperPassCheck::check(outcome);
    m_outcomes = {std::move(outcome)};
    m_verdicts = {m_firstVerdict};
    if (m_firstVerdict == WhisperPassVerdict::Accepted)
        m_next = Next::Deliver;
    else if (m_firstVerdict == WhisperPassVerdict::Silence || levelHeardNothing ||
             m_outcomes.front().noSpeechProbability > WhisperPassCheck::kNoSpeechThreshold)
        // OpenAI's decoder falls back for no pass whose no-speech probability
        // is over the threshold: silence does not get better at a higher
        // temperature, it only takes longer.
        m_next = Next::NothingHeard;
    else
        m_next = Next::Redo;
    return m_next;
}

std::optional<float> WhisperFinalPass::nextAttempt(double now, double estimate)
{
    if (m_next != Next::Redo || m_redoEnd == RedoEnd::Accepted)
        return std::nullopt;
    // Tested before the time, so that a redo which used up its six attempts ends as AllFailed even
    // when it is also late.
    if (m_started >= kAttempts) {
        m_redoEnd = RedoEnd::AllFailed;
        return std::nullopt;
    }
    // With a limit of 10 s the share ends at 8.5 s: at 6.0 s an attempt estimated at 2.5 s still
    // starts, one at 2.6 s does not.
    if (m_cut || now + estimate > redoEnd()) {
        m_redoEnd = RedoEnd::OutOfTime;
        return std::nullopt;
    }
    // Counted up first, because temperature() numbers the attempts from 1: the first gives 0.0,
    // the sixth 1.0.
    ++m_started;
    return temperature(m_started);
}

// Expects one call for each attempt that ran to its end, in order, so that an outcome's index is
// also its attempt number, from which the temperature in the log is worked out.
bool WhisperFinalPass::attempted(WhisperPassOutcome outcome)
{
    const WhisperPassVerdict verdict = WhisperPassCheck::check(outcome);
    m_outcomes.push_back(std::move(outcome));
    m_verdicts.push_back(verdict);
    const int index = int(m_outcomes.size()) - 1;
    // An accepted attempt is kept without being ranked, even if an earlier refused one has the
    // higher score.
    if (verdict == WhisperPassVerdict::Accepted) {
        m_kept = index;
        m_redoEnd = RedoEnd::Accepted;
        return true;
    }
    // The ranking is strict, so on a tie the earlier attempt stays.
    if (WhisperPassCheck::ranksAbove(m_outcomes.back(), m_outcomes.at(size_t(m_kept))))
        m_kept = index;
    return false;
}

// Adds no outcome for the stopped attempt, which leaves m_started one ahead of the finished
// attempts; logLine() relies on that difference. What was kept before stays kept.
void WhisperFinalPass::cutShort()
{
    m_cut = true;
    m_redoEnd = RedoEnd::OutOfTime;
}

std::optional<QString> WhisperFinalPass::logLine() const
{
    if (m_firstVerdict == WhisperPassVerdict::Accepted)
        return std::nullopt;
    QString line = QStringLiteral("whisper: the final text failed its check (%1)")
                       .arg(QString::fromLatin1(WhisperPassCheck::describe(m_firstVerdict)));
    if (m_next == Next::NothingHeard)
        return line + QStringLiteral("; nothing heard, not decoded again");
    // The first pass is not a redo attempt, hence one less than the outcomes held.
    const int finished = int(m_outcomes.size()) - 1;
    switch (m_redoEnd) {
    case RedoEnd::Accepted:
        line += QStringLiteral("; decoded again, temperature %1 stood").arg(temperatureText(temperature(finished)));
        break;
    case RedoEnd::AllFailed:
        line += QStringLiteral("; decoded again at every temperature, none stood");
        break;
    // A redo with no recorded end is worded like one that ran out of time.
    case RedoEnd::OutOfTime:
    case RedoEnd::NotRun:
        line += finished == 0 ? QStringLiteral("; no time left to decode it again")
                              : QStringLiteral("; decoded again up to temperature %1, then out of time")
                                    .arg(temperatureText(temperature(finished)));
        // If the third attempt was cut, two had finished: the line says up to temperature 0.2, and
        // this adds that 0.4 was stopped midway.
        if (m_cut)
            line += QStringLiteral(" (temperature %1 stopped midway)").arg(temperatureText(temperature(m_started)));
        break;
    }
    // An accepted attempt is already named above; otherwise the line has to say which of the
    // refused ones was delivered.
    if (m_redoEnd != RedoEnd::Accepted)
        line += m_kept == 0 ? QStringLiteral("; kept the first pass")
                            : QStringLiteral("; kept the attempt at temperature %1 (%2)")
                                  .arg(temperatureText(temperature(m_kept)),
                                       QString::fromLatin1(WhisperPassCheck::describe(m_verdicts.at(size_t(m_kept)))));
    return line;
}

std::optional<QString> WhisperFinalPass::historyNote() const
{
    if (m_firstVerdict == WhisperPassVerdict::Accepted || m_next == Next::NothingHeard)
        return std::nullopt;
    if (m_redoEnd == RedoEnd::Accepted)
        return QStringLiteral("最初の認識が確認に通らず、認識し直した結果を採用");
    const QString why = m_redoEnd == RedoEnd::AllFailed ? QStringLiteral("認識し直しても確認に通らず")
                                                        : QStringLiteral("認識し直す時間が足りず");
    return QStringLiteral("最初の認識が確認に通らず、") + why +
           (m_kept == 0 ? QStringLiteral("、最初の認識を採用") : QStringLiteral("、いちばんよい認識し直しを採用"));
}

} // namespace veskaro
