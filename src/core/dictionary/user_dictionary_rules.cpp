// SPDX-License-Identifier: MIT
// Applying a list of rules once: compiled for this one use. Callers that apply
// the same rules again and again (every dictation) keep a CompiledDictionary.
#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"

namespace veskaro {

CompiledDictionary UserDictionary::compiled() const
{
    return CompiledDictionary(load().rules);
}

QString UserDictionary::apply(const QList<Rule>& rules, const QString& text)
{
    return CompiledDictionary(rules).apply(text);
}

QString UserDictionary::apply(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    return CompiledDictionary(rules, guard).apply(text);
}

int UserDictionary::matchCount(const QList<Rule>& rules, const QString& text)
{
    return CompiledDictionary(rules).matchCount(text);
}

int UserDictionary::matchCount(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    return CompiledDictionary(rules, guard).matchCount(text);
}

RegexRuleSafety::Safety UserDictionary::cachedRegexSafety(const QString& pattern)
{
    return RegexGuard::shared().cachedSafety(pattern);
}

RegexWatchdog::Outcome
UserDictionary::runWithinBudget(std::chrono::milliseconds budget, const std::function<void()>& onExceeded,
                                const std::function<std::optional<RegexRunError>(const RegexLimits&)>& job)
{
    return RegexGuard::shared().watchdog().run(budget, onExceeded, job);
}

void UserDictionary::recordRegexTimeout(const QString& pattern)
{
    RegexGuard::shared().recordTimeout(pattern);
}

} // namespace veskaro
