// SPDX-License-Identifier: MIT
// Applying the rules to a text. Plain rules are a literal replace-all;
// regular-expression rules run behind the process-wide guard (verdict cache,
// length limit, watchdog budget, strikes). Whatever goes wrong with a rule,
// the text stays as it was before that rule and the next rule runs.
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/text.h"

#include <unicode/normalizer2.h>

namespace veskaro {

namespace {

using Safety = RegexRuleSafety::Safety;

bool isNfc(const QString& s)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString u(/*isTerminated=*/false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
    const bool normalized = nfc->isNormalized(u, status);
    return U_SUCCESS(status) && normalized;
}

// Canonically equivalent sequences count as equal, as the user sees them: a
// decomposed "か゛" finds a composed "が". Texts already in NFC (nearly all)
// are searched as they are; `textIsNfc` is the caller's knowledge of that.
QString replacePlain(const QString& text, bool textIsNfc, const QString& pattern, const QString& replacement)
{
    if (pattern.isEmpty())
        return text;
    if (textIsNfc && isNfc(pattern)) {
        if (!text.contains(pattern))
            return text;
        QString out = text;
        return out.replace(pattern, replacement);
    }
    QString t = text::nfc(text);
    const QString p = text::nfc(pattern);
    if (!t.contains(p))
        return text;
    return t.replace(p, replacement);
}

// Non-overlapping occurrences, found from the start, as the replace finds them.
int countPlain(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return 0;
    const bool asIs = isNfc(text) && isNfc(pattern);
    const QString t = asIs ? text : text::nfc(text);
    const QString p = asIs ? pattern : text::nfc(pattern);
    int count = 0;
    for (qsizetype at = t.indexOf(p); at >= 0; at = t.indexOf(p, at + p.size()))
        ++count;
    return count;
}

bool withinRegexInputLimit(const QString& text)
{
    // UTF-16 length bounds the character count from above; count only when needed.
    return text.size() <= UserDictionary::kMaxRegexInputLength
        || text::characterCount(text) <= UserDictionary::kMaxRegexInputLength;
}

// The four checks a regular-expression rule passes before it runs. An empty
// pattern never runs: the engine would match between every two characters.
std::optional<RegexGuard::Compiled> runnable(const UserDictionary::Rule& rule, const QString& text,
                                            RegexGuard& guard)
{
    if (rule.pattern.isEmpty() || guard.isPoisoned(rule.pattern))
        return std::nullopt;
    if (guard.cachedSafety(rule.pattern) != Safety::Safe)
        return std::nullopt;
    if (!withinRegexInputLimit(text))
        return std::nullopt;
    return guard.compiled(rule.pattern);
}

} // namespace

QString UserDictionary::apply(const QString& text) const
{
    return apply(load().rules, text);
}

QString UserDictionary::apply(const QList<Rule>& rules, const QString& text)
{
    return apply(rules, text, RegexGuard::shared());
}

QString UserDictionary::apply(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    QString current = text;
    bool currentIsNfc = isNfc(current);
    for (const Rule& rule : rules) {
        if (!rule.isEnabled())
            continue;
        if (!rule.isRegexRule()) {
            QString next = replacePlain(current, currentIsNfc, rule.pattern, rule.replacement);
            if (next.constData() != current.constData()) {
                current = std::move(next);
                currentIsNfc = isNfc(current);
            }
            continue;
        }
        const auto compiled = runnable(rule, current, guard);
        if (!compiled)
            continue;
        const QString& pattern = rule.pattern;
        // A text without the pattern's fixed part cannot match: as good as a
        // run that found nothing.
        if (!compiled->requiredLiteral.isEmpty() && !current.contains(compiled->requiredLiteral)) {
            guard.clearStrikes(pattern);
            continue;
        }
        const std::function<Expected<QString, RegexRunError>(const RegexLimits&)> job
            = [&](const RegexLimits& limits) { return compiled->regex.replaceAll(current, rule.replacement, limits); };
        const auto result = guard.watchdog().runWithinBudget<QString>(
            RegexGuard::kBudget, [&guard, &pattern] { guard.recordTimeout(pattern); }, job);
        if (result) {
            if (result->constData() != current.constData()) {
                current = *result;
                currentIsNfc = isNfc(current);
            }
            guard.clearStrikes(pattern);
        }
    }
    return current;
}

int UserDictionary::matchCount(const QList<Rule>& rules, const QString& text)
{
    return matchCount(rules, text, RegexGuard::shared());
}

int UserDictionary::matchCount(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    int sum = 0;
    for (const Rule& rule : rules) {
        if (rule.pattern.isEmpty() || !rule.isEnabled())
            continue;
        if (!rule.isRegexRule()) {
            sum += countPlain(text, rule.pattern);
            continue;
        }
        const auto compiled = runnable(rule, text, guard);
        if (!compiled)
            continue;
        const QString& pattern = rule.pattern;
        if (!compiled->requiredLiteral.isEmpty() && !text.contains(compiled->requiredLiteral)) {
            guard.clearStrikes(pattern);
            continue;
        }
        const std::function<Expected<int, RegexRunError>(const RegexLimits&)> job
            = [&](const RegexLimits& limits) -> Expected<int, RegexRunError> {
            auto matches = compiled->regex.allMatches(text, limits);
            if (!matches)
                return unexpected(matches.error());
            return int(matches->size());
        };
        const auto count = guard.watchdog().runWithinBudget<int>(
            RegexGuard::kBudget, [&guard, &pattern] { guard.recordTimeout(pattern); }, job);
        if (count) {
            sum += *count;
            guard.clearStrikes(pattern);
        }
    }
    return sum;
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
