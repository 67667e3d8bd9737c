// SPDX-License-Identifier: MIT
// Dictionary rules proposed from re-dictations: when the user dictates a
// sentence again right after a misrecognition, the span that changed between
// the two dictations is a misrecognised form (`wrong`) and its fix (`right`).
//
//   09:00:00 "明日はベスカロの会議です"
//   09:00:20 "明日はVeskaroの会議です"   → rule ベスカロ → Veskaro
//
// Pairs the user's rules already handle, dismissed ones, implausible word
// fixes and pairs seen in both directions are dropped; the rest are counted
// and ranked. Mining a long history runs off the main thread.
#pragma once

#include <optional>
#include <variant>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/dictionary/user_dictionary.h"
#include "core/history/history_record.h"

namespace veskaro {

struct DictionarySuggestion {
    struct Rule {
        QString wrong;
        QString right;
        bool operator==(const Rule&) const = default;
    };
    struct Hint {
        QString word;
        bool operator==(const Hint&) const = default;
    };
    using Kind = std::variant<Rule, Hint>;

    Kind kind;
    int occurrences = 1;
    QDateTime firstSeen;
    QDateTime lastSeen;
    QStringList examples; // oldest first
    double score = 1.0;

    bool operator==(const DictionarySuggestion&) const = default;

    // "rule<TAB>wrong<TAB>right" or "hint<TAB>word", unescaped.
    [[nodiscard]] static QString makeKey(const Kind& kind);
    [[nodiscard]] QString key() const { return makeKey(kind); }
    [[nodiscard]] QString id() const { return key(); }
};

namespace SuggestionEngine {

struct Options {
    double rerecordWindowSeconds = 90.0;
    double minSimilarity = 0.45;
    double maxSimilarity = 0.985;
    int maxExamples = 3;
    int maxSuggestions = 40;
    int maxPairLength = 12;
    int maxLengthDelta = 4;
};

struct PastOccurrences {
    int count = 0;
    std::optional<QDateTime> firstSeen;
    std::optional<QDateTime> lastSeen;
    QStringList examples;
};

// Best first: higher score, then later lastSeen, then key order, so that
// the same history always gives the same list.
// `guard` runs the dictionary's rules; it is the run's one and outlives the work.
[[nodiscard]] QList<DictionarySuggestion> rerecordSuggestions(const QList<HistoryRecord>& records,
                                                              const UserDictionary::File& dictionary,
                                                              const QSet<QString>& dismissed, const Options& options,
                                                              RegexGuard& guard);
// The same, on a worker thread; the result comes back to the awaiting thread.
[[nodiscard]] QCoro::Task<QList<DictionarySuggestion>>
rerecordSuggestionsInBackground(QList<HistoryRecord> records, UserDictionary::File dictionary, QSet<QString> dismissed,
                                Options options, RegexGuard& guard);

[[nodiscard]] bool isPlausibleRewrite(const QString& wrong, const QString& right, const Options& options);
// Whether the dictionary's rules already change `wrong`.
[[nodiscard]] bool isCovered(const QString& wrong, const QString& right, const UserDictionary::File& dictionary,
                             RegexGuard& guard);
[[nodiscard]] PastOccurrences pastOccurrences(const QString& wrong, const QList<HistoryRecord>& records,
                                              int maxExamples);

// The letters and numbers of a text, in order.
[[nodiscard]] QString letterCore(const QString& text);
[[nodiscard]] QSet<QString> bigrams(const QString& text);
// Jaccard index of the two texts' character bigrams.
[[nodiscard]] double similarity(const QString& a, const QString& b);

} // namespace SuggestionEngine
} // namespace veskaro
