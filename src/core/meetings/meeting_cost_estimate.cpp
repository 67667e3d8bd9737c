// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_cost_estimate.h"

#include "core/formatting/claude_models.h"
#include "core/kit/text.h"
#include "core/meetings/meeting_summarizer.h"
#include "core/meetings/meeting_transcript_formatter.h"

namespace veskaro {

namespace {

// Estimates the cost of a meeting's requests by building their texts locally and pricing the
// character counts as tokens. estimate() cuts the transcript to the summarizer's limit, prices one
// summary request, then splits the same text into chunks and adds up a price for each. The model
// family decides both the rates and the assumed reply lengths.
bool primaryIsHaiku4() { return ClaudeModels::isHaiku4(ClaudeModels::kPrimary); }

} // namespace

double MeetingCostEstimate::price(qint64 inputTokens, qint64 outputTokens)
{
    // Rates are dollars per million tokens. At these, 10,000 in and 800 out cost 0.01 + 0.004 =
    // $0.014.
    double input = 1.0, output = 5.0;
    if (!primaryIsHaiku4()) {
        // The input size alone picks the tier, for input and output alike; exactly 100,000 is
        // still the lower one.
        const bool higherTier = inputTokens > 100'000;
        input = higherTier ? 0.5 : 0.1;
        output = higherTier ? 2.5 : 0.5;
    }
    return double(inputTokens) / 1e6 * input + double(outputTokens) / 1e6 * output;
}

MeetingCostEstimate MeetingCostEstimate::estimate(const QString& transcript, const QStringList& contextWords)
{
    using Formatter = MeetingTranscriptFormatter;
    MeetingCostEstimate e;
    e.characters = text::characterCount(transcript);
    const QString sent = text::prefixCharacters(transcript, MeetingSummarizer::maxInputCharacters);
    e.effectiveCharacters = text::characterCount(sent);
    e.wasTruncated = e.characters > MeetingSummarizer::maxInputCharacters;

    const qint64 summaryInput = text::characterCount(MeetingSummarizer::systemPrompt(contextWords))
        + text::characterCount(MeetingSummarizer::framedTranscript(sent));
    // The length of the minutes is unknown beforehand, so a fixed output count is assumed.
    e.summaryDollars = price(summaryInput, primaryIsHaiku4() ? 800 : 3000);

    const auto pieces = Formatter::pieces(Formatter::parseTurns(sent), Formatter::pieceBudget);
    const auto chunks = Formatter::chunks(pieces);
    e.readableChunks = int(chunks.size());
    const qint64 promptCharacters = text::characterCount(Formatter::systemPrompt(contextWords));
    for (const auto& chunk : chunks) {
        QStringList texts;
        for (int number : chunk)
            texts << Formatter::sendable(pieces[number].text);
        const qint64 input = promptCharacters + text::characterCount(Formatter::userContent(texts));
        // The reply is taken to be as long as the marked input, with an allowance of 500 outside
        // Haiku 4.
        const qint64 output = text::characterCount(Formatter::markedInput(texts)) + (primaryIsHaiku4() ? 0 : 500);
        // Priced per chunk, since each request carries the system prompt again and has its own
        // tier.
        e.readableDollars += price(input, output);
    }
    return e;
}

QString MeetingCostEstimate::dollarsText(double amount)
{
    // Written as a negation so that NaN ends here too, along with zero and negative amounts.
    if (!(amount > 0))
        return QStringLiteral("$0.00");
    // Two decimals would show 0.004 as "$0.00", as if it were free.
    if (amount < 0.01)
        return QStringLiteral("$0.01未満");
    return QString::asprintf("$%.2f", amount);
}

} // namespace veskaro
