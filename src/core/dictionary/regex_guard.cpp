// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_guard.h"

#include <QtGlobal>

#include <atomic>

#include "core/dictionary/regex_structure_parser.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {
// Compiled patterns are small; the cap only keeps a long session that edits
// many patterns from growing without end.
constexpr qsizetype kMaxCompiled = 4096;
// The longest run of plain characters that every match must contain: only for
// a single top-level alternative, without case folding, and only where each
// character of the pattern is one code point (so the reading by user-perceived
// characters is exactly the engine's reading).
QString requiredLiteral(const QString& pattern)
{
    if (text::characters(pattern).size() != qsizetype(text::scalars(pattern).size()))
        return {};
    RegexStructureParser analyzer = RegexStructureParser::forPattern(pattern);
    if (analyzer.caseInsensitive() || analyzer.extendedSyntax())
        return {};
    const auto alternatives = analyzer.parseAlternation();
    if (!analyzer.atEnd() || analyzer.overflow() || alternatives.size() != 1)
        return {};
    QString best;
    QString run;
    for (const auto& element : alternatives.front()) {
        const auto& atom = element.atom;
        const bool literal = element.quant.kind == RegexStructureParser::Quant::Kind::One
            && atom.kind == RegexStructureParser::Atom::Kind::Chars && !atom.chars.isAny && atom.chars.flags == 0
            && atom.chars.members.size() == 1;
        if (literal) {
            run += *atom.chars.members.cbegin();
            if (run.size() > best.size())
                best = run;
        } else {
            run.clear();
        }
    }
    return best;
}

} // namespace

RegexGuard::RegexGuard(const Clock& clock) : m_watchdog(clock)
{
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
    m_strikeEntries = m_strikes.size();
    m_poisonedEntries = m_poisoned.size();
}

void RegexGuard::clearStrikes(const QString& pattern)
{
    if (m_strikeEntries.load() == 0)
        return;
    std::lock_guard guard(m_lock);
    m_strikes.remove(pattern);
    m_strikeEntries = m_strikes.size();
}

bool RegexGuard::isPoisoned(const QString& pattern) const
{
    if (m_poisonedEntries.load() == 0)
        return false;
    std::lock_guard guard(m_lock);
    return m_poisoned.contains(pattern);
}

int RegexGuard::strikes(const QString& pattern) const
{
    std::lock_guard guard(m_lock);
    return m_strikes.value(pattern, 0);
}

std::optional<RegexGuard::Compiled> RegexGuard::compiled(const QString& pattern)
{
    {
        std::lock_guard guard(m_lock);
        const auto it = m_compiled.constFind(pattern);
        if (it != m_compiled.cend())
            return *it;
    }
    auto result = Regex::compile(pattern);
    std::optional<Compiled> entry;
    if (result)
        entry = Compiled{std::move(result.value()), requiredLiteral(pattern)};
    std::lock_guard guard(m_lock);
    if (m_compiled.size() >= kMaxCompiled)
        m_compiled.clear();
    m_compiled.insert(pattern, entry);
    return entry;
}

} // namespace veskaro
