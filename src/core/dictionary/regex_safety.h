// SPDX-License-Identifier: MIT
// The guard that keeps a user's regular expression from freezing the program
// through catastrophic backtracking, and that tells the user when a pattern
// cannot run at all. It judges the pattern text alone, never the text it will
// run on.
//
// The quick judgement (length limit, compile test, shape analysis) is cheap
// and pure; it decides which dictionary rules ever run on dictated text. The
// deep judgement adds timing probes on short synthetic texts and is used for
// imported rules; each probe really stops at its budget.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro {

class Regex;
class RegexGuard;

namespace RegexRuleSafety {

enum class Safety { Safe, Uncompilable, Dangerous };

inline constexpr qsizetype kMaxPatternLength = 20'000; // characters
inline constexpr std::chrono::milliseconds kProbeBudget{120};
inline constexpr int kMaxPivots = 10;
inline constexpr int kPivotCopies = 26;

[[nodiscard]] Safety classify(const QString& pattern);
// `cancel`, when set, stops the probes; an unfinished judgement is Dangerous.
[[nodiscard]] Safety deepClassify(const QString& pattern, const std::atomic_bool* cancel = nullptr);
[[nodiscard]] bool isStructurallyDangerous(const QString& pattern);
[[nodiscard]] bool exceedsTimeBudget(const QString& pattern, std::chrono::milliseconds budget,
                                     const std::atomic_bool* cancel = nullptr);
[[nodiscard]] QStringList probePivots(const QString& pattern);
[[nodiscard]] bool runExceedsBudget(const Regex& regex, const QString& probe, std::chrono::milliseconds budget,
                                    const std::atomic_bool* cancel = nullptr);

// The warning shown beside a regular-expression rule whose pattern will not
// run; absent for a safe or blank pattern. Served from the verdict cache of
// the guard the dictation's rules run under, so the editor and the dictation
// never disagree about a pattern.
[[nodiscard]] std::optional<QString> warningText(const QString& pattern, RegexGuard& guard);

} // namespace RegexRuleSafety
} // namespace veskaro
