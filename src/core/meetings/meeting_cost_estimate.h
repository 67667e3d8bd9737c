// SPDX-License-Identifier: MIT
// Roughly what the two Claude services for a meeting will cost, in US
// dollars, before anything is sent: it rebuilds the requests the minutes and
// the readable transcript would send, counts one character as one token, and
// prices input and output. Pure computation.
#pragma once

#include <QString>
#include <QStringList>

namespace veskaro {

struct MeetingCostEstimate {
    qsizetype characters = 0;
    qsizetype effectiveCharacters = 0;
    bool wasTruncated = false;
    int readableChunks = 0;
    double summaryDollars = 0;
    double readableDollars = 0;

    static constexpr double tokensPerCharacter = 1.0;

    [[nodiscard]] static MeetingCostEstimate estimate(const QString& transcript, const QStringList& contextWords);
    // "$0.00" for nothing, "$0.01未満" below a cent, else "$" and two decimals.
    [[nodiscard]] static QString dollarsText(double amount);
    [[nodiscard]] QString summaryDollarsText() const { return dollarsText(summaryDollars); }
    [[nodiscard]] QString readableDollarsText() const { return dollarsText(readableDollars); }
    // The price of one request of the primary model.
    [[nodiscard]] static double price(qint64 inputTokens, qint64 outputTokens);

    friend bool operator==(const MeetingCostEstimate&, const MeetingCostEstimate&) = default;
};

} // namespace veskaro
