// SPDX-License-Identifier: MIT
// Misrecognition pairs from an edit the user typed on the keyboard after a
// dictation was inserted. The learner's local diff finds the changed span;
// this filter keeps it only when it looks like a fix of a misheard word:
//
//   "ベスカロで送る" → "Veskaroで送る"     kept: ベスカロ → Veskaro
//   "3時に集合" → "4時に集合"             dropped: a number edit
//   "書きます" → "書いています"            dropped: kana-only okurigana
//   "了解" → "了解。"                      dropped: added punctuation
#pragma once

#include <QList>
#include <QString>

#include "core/learning/correction_learner.h"
#include "core/learning/suggestion_engine.h"

namespace veskaro::KeyboardCorrectionFilter {

struct Options {
    double maxChangeRatio = 0.5;
    int minPairLength = 1;
    SuggestionEngine::Options shared; // only maxPairLength and maxLengthDelta count here
};

[[nodiscard]] QList<CorrectionLearner::Pair> pairs(const QString& original, const QString& corrected,
                                                   const Options& options);

// The parts of two texts between their common prefix and suffix, by character.
[[nodiscard]] std::pair<QString, QString> differingCore(const QString& a, const QString& b);
[[nodiscard]] bool involvesNumberChange(const CorrectionLearner::Pair& pair);
[[nodiscard]] bool isHiraganaOnly(const QString& text);
[[nodiscard]] bool addsEmoji(const CorrectionLearner::Pair& pair);

} // namespace veskaro::KeyboardCorrectionFilter
