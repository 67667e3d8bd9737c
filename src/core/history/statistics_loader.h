// SPDX-License-Identifier: MIT
// Turns the history folder into one statistics entry per counted dictation:
// recordings and sidecars are paired by base name, each sidecar read and
// parsed, its final text measured in characters and words and its recording
// in seconds (from the WAV header). Blocking file work: call it off the main
// thread. Nothing is cached between calls.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "core/dictionary/user_dictionary.h"
#include "core/history/statistics_aggregation.h"

namespace veskaro::HistoryStatsLoader {

// Counts the user dictionary's rule matches in a text (the dictionary's own
// match count with the user's rules); never fails.
using RuleHitCounter = std::function<qint64(const QString& text)>;

// One entry per sidecar that holds a final text or shows cloud use, in no
// particular order. A missing folder gives an empty list; whatever cannot be
// read leaves out the file or the field concerned.
[[nodiscard]] std::vector<HistoryStatsEntry> loadEntries(const QString& folder, const RuleHitCounter& countRuleHits);
// The history folder, with rule hits counted by the user dictionary's rules.
[[nodiscard]] std::vector<HistoryStatsEntry> loadEntries(const QList<UserDictionary::Rule>& rules, RegexGuard& guard);

// Word tokens of a text, as ICU's word boundaries find them (dictionary-based
// for Japanese); spaces and punctuation are no words.
[[nodiscard]] qint64 wordCount(const QString& text);

// Frames ÷ sample rate of a WAV recording; nullopt when the file cannot be
// read as one.
[[nodiscard]] std::optional<double> recordingSeconds(const QString& path);

} // namespace veskaro::HistoryStatsLoader
