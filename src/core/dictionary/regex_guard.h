// SPDX-License-Identifier: MIT
// The run's guard of the user's regular-expression rules: the verdict
// cache (each distinct pattern is judged once), the strike counts of patterns
// that overran their budget, the patterns shut off after two overruns in a
// row, and the watchdog that runs each match. Nothing here is ever reset
// while the process runs; an edited pattern is a new pattern.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QHash>
#include <QSet>
#include <QString>

#include "core/dictionary/regex_safety.h"
#include "core/dictionary/regex_watchdog.h"
#include "core/kit/regex.h"

namespace veskaro {

class RegexGuard {
public:
    static constexpr std::chrono::milliseconds kBudget{1000};
    static constexpr int kStrikesToPoison = 2;

    // The program builds one for its whole run and hands it to everything
    // that runs or judges the user's patterns, so that strikes and poisoned
    // patterns are remembered for the run wherever a pattern runs.
    explicit RegexGuard(const Clock& clock);

    [[nodiscard]] RegexRuleSafety::Safety cachedSafety(const QString& pattern);
    void recordTimeout(const QString& pattern);
    void clearStrikes(const QString& pattern);
    [[nodiscard]] bool isPoisoned(const QString& pattern) const;
    [[nodiscard]] int strikes(const QString& pattern) const;

    struct Compiled {
        Regex regex;
        // Text every match must contain; a text without it cannot match, so
        // the run is not needed. Empty when the pattern promises none.
        QString requiredLiteral;
    };
    // The compiled pattern, kept so that a rule is not compiled again for
    // every text; nullopt when it does not compile.
    [[nodiscard]] std::optional<Compiled> compiled(const QString& pattern);

    RegexWatchdog& watchdog() { return m_watchdog; }

private:
    mutable std::mutex m_lock;
    // Nearly always zero: lets every rule of every dictation skip the lock.
    std::atomic<qsizetype> m_strikeEntries{0};
    std::atomic<qsizetype> m_poisonedEntries{0};
    QHash<QString, RegexRuleSafety::Safety> m_safety;
    QHash<QString, int> m_strikes;
    QSet<QString> m_poisoned;
    QHash<QString, std::optional<Compiled>> m_compiled;
    RegexWatchdog m_watchdog;
};

} // namespace veskaro
