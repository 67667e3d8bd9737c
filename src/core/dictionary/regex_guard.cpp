// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_guard.h"

namespace veskaro {

namespace {
// Compiled patterns are small; the cap only keeps a long session that edits
// many patterns from growing without end.
constexpr qsizetype kMaxCompiled = 4096;
} // namespace

RegexGuard::RegexGuard(const Clock& clock) : m_watchdog(clock)
{
}

RegexGuard& RegexGuard::shared()
{
    // Never destroyed: a match may still be leaving the engine at exit.
    static RegexGuard* guard = new RegexGuard(RealClock::shared());
    return *guard;
}

RegexRuleSafety::Safety RegexGuard::cachedSafety(const QString& pattern)
{
    {
        std::lock_guard guard(m_lock);
        const auto it = m_safety.constFind(pattern);
        if (it != m_safety.cend())
            return *it;
    }
    const auto verdict = RegexRuleSafety::classify(pattern);
    std::lock_guard guard(m_lock);
    m_safety.insert(pattern, verdict);
    return verdict;
}

void RegexGuard::recordTimeout(const QString& pattern)
{
    std::lock_guard guard(m_lock);
    const int count = ++m_strikes[pattern];
    if (count >= kStrikesToPoison)
        m_poisoned.insert(pattern);
}

void RegexGuard::clearStrikes(const QString& pattern)
{
    std::lock_guard guard(m_lock);
    m_strikes.remove(pattern);
}

bool RegexGuard::isPoisoned(const QString& pattern) const
{
    std::lock_guard guard(m_lock);
    return m_poisoned.contains(pattern);
}

int RegexGuard::strikes(const QString& pattern) const
{
    std::lock_guard guard(m_lock);
    return m_strikes.value(pattern, 0);
}

std::optional<Regex> RegexGuard::compiled(const QString& pattern)
{
    {
        std::lock_guard guard(m_lock);
        const auto it = m_compiled.constFind(pattern);
        if (it != m_compiled.cend())
            return *it;
    }
    auto result = Regex::compile(pattern);
    std::optional<Regex> regex = result ? std::optional<Regex>(std::move(result.value())) : std::nullopt;
    std::lock_guard guard(m_lock);
    if (m_compiled.size() >= kMaxCompiled)
        m_compiled.clear();
    m_compiled.insert(pattern, regex);
    return regex;
}

} // namespace veskaro
