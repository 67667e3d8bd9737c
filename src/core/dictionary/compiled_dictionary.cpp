// SPDX-License-Identifier: MIT
#include "core/dictionary/compiled_dictionary.h"

#include <algorithm>
#include <vector>

#include "core/dictionary/regex_guard.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

using Safety = RegexRuleSafety::Safety;

bool withinRegexInputLimit(const QString& text)
{
    // UTF-16 length bounds the character count from above; count only when needed.
    return text.size() <= UserDictionary::kMaxRegexInputLength
        || text::characterCount(text) <= UserDictionary::kMaxRegexInputLength;
}

qsizetype scalarLength(const QString& s, qsizetype at)
{
    return s[at].isHighSurrogate() && at + 1 < s.size() && s[at + 1].isLowSurrogate() ? 2 : 1;
}

// A text that is not in NFC is searched in NFC, so that canonically equivalent
// sequences count as equal (a decomposed "か゛" finds a composed "が"), while
// what comes back is composed the way the stages compose: a CJK compatibility
// ideograph (神 U+FA19 in a name) stays as written. The display form and its
// NFC differ only in those ideographs, one scalar for one scalar, so a match
// found in the one maps onto the other.
QString replaceEquivalent(const QString& text, const QString& pattern, const QString& replacement)
{
    const QString shown = text::composedForDisplay(text);
    QString searched = text::nfc(shown);
    if (!searched.contains(pattern))
        return text;
    if (searched == shown)
        return searched.replace(pattern, replacement);

    std::vector<qsizetype> toShown(searched.size() + 1, 0);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < searched.size() && j < shown.size()) {
        const qsizetype li = scalarLength(searched, i);
        for (qsizetype k = 0; k < li; ++k)
            toShown[i + k] = j;
        i += li;
        j += scalarLength(shown, j);
    }
    if (i != searched.size() || j != shown.size())
        return searched.replace(pattern, replacement); // not expected; at least equivalent
    toShown[i] = j;

    QString out;
    out.reserve(shown.size() + replacement.size());
    qsizetype from = 0;
    for (qsizetype at = searched.indexOf(pattern); at >= 0; at = searched.indexOf(pattern, at + pattern.size())) {
        out += QStringView(shown).mid(toShown[from], toShown[at] - toShown[from]);
        out += replacement;
        from = at + pattern.size();
    }
    out += QStringView(shown).mid(toShown[from]);
    return out;
}

// Non-overlapping occurrences, found from the start, as the replace finds them.
int countPlain(const QString& text, bool textIsNfc, const QString& pattern)
{
    const QString t = textIsNfc ? text : text::nfc(text);
    int count = 0;
    for (qsizetype at = t.indexOf(pattern); at >= 0; at = t.indexOf(pattern, at + pattern.size()))
        ++count;
    return count;
}

} // namespace

// What one application of the rules knows about the current text: whether it
// is in NFC, whether regular expressions may run on it, and which fixed texts
// occur in it. After a change of an NFC text only the changed stretch (plus a
// key's length on each side) is read again; a fixed text that has gone stays
// marked, which costs a search that finds nothing, never a missed rule.
class CompiledDictionary::Run {
public:
    Run(const CompiledDictionary& dictionary, const QString& text) : m_dictionary(dictionary), m_text(text) {}

    const QString& text() const { return m_text; }
    bool isNfc()
    {
        if (!m_isNfc)
            m_isNfc = text::isNfc(m_text);
        return *m_isNfc;
    }
    bool regexMayRun()
    {
        if (!m_regexMayRun)
            m_regexMayRun = withinRegexInputLimit(m_text);
        return *m_regexMayRun;
    }

    // Whether the rule's fixed text may occur; `exact` says the answer is
    // known, not a stale "maybe".
    bool mayOccur(int key, bool& exact)
    {
        refresh();
        exact = m_exact;
        return (key < m_dictionary.m_plainKeys || m_literalFound.empty()) ? m_found[key] : m_literalFound[key];
    }

    void replaceText(QString next)
    {
        if (next.constData() == m_text.constData())
            return;
        m_text = std::move(next);
        m_isNfc.reset();
        m_regexMayRun.reset();
    }

private:
    void refresh()
    {
        if (m_scanned && m_scannedText.constData() == m_text.constData())
            return;
        const FixedTextAutomaton& automaton = m_dictionary.m_automaton;
        const bool nfc = isNfc();
        if (m_scanned && m_literalFound.empty() && nfc) {
            // Both texts in NFC: only what changed can hold a new occurrence.
            const QString& before = m_scannedText;
            const qsizetype shorter = std::min(before.size(), m_text.size());
            qsizetype prefix = 0;
            while (prefix < shorter && before[prefix] == m_text[prefix])
                ++prefix;
            qsizetype suffix = 0;
            while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == m_text[m_text.size() - 1 - suffix])
                ++suffix;
            const qsizetype reach = automaton.longestKey() - 1;
            const qsizetype from = std::max<qsizetype>(0, prefix - reach);
            const qsizetype to = std::min(m_text.size(), m_text.size() - suffix + reach);
            if (from < to)
                automaton.markOccurring(m_text, m_found, from, to);
            m_exact = false;
        } else {
            m_found.assign(automaton.keyCount(), 0);
            m_literalFound.clear();
            if (nfc) {
                automaton.markOccurring(m_text, m_found);
            } else {
                // Plain patterns compare in NFC; regular expressions see the text as it is.
                automaton.markOccurring(text::nfc(m_text), m_found);
                m_literalFound.assign(automaton.keyCount(), 0);
                automaton.markOccurring(m_text, m_literalFound);
            }
            m_exact = true;
        }
        m_scannedText = m_text;
        m_scanned = true;
    }

    const CompiledDictionary& m_dictionary;
    QString m_text;
    std::optional<bool> m_isNfc;
    std::optional<bool> m_regexMayRun;
    bool m_scanned = false;
    bool m_exact = false;
    QString m_scannedText;
    std::vector<char> m_found;        // by key; plain keys read in NFC
    std::vector<char> m_literalFound; // regex keys read in the text as it is, when that is not NFC
};

CompiledDictionary::CompiledDictionary() : m_guard(nullptr)
{
}

CompiledDictionary::CompiledDictionary(const QList<Rule>& rules, RegexGuard& guard) : m_guard(&guard)
{
    QList<QString> plainKeys;
    QList<QString> regexKeys;
    for (const Rule& rule : rules) {
        // An empty pattern never runs: a plain one changes nothing, and the
        // engine would match an empty expression between every two characters.
        if (!rule.isEnabled() || rule.pattern.isEmpty())
            continue;
        CompiledRule compiled;
        compiled.pattern = rule.pattern;
        compiled.replacement = rule.replacement;
        if (!rule.isRegexRule()) {
            compiled.kind = Kind::Plain;
            compiled.fixedText = text::nfc(rule.pattern);
            compiled.key = int(plainKeys.size());
            plainKeys.append(compiled.fixedText);
        } else {
            auto regex = guard.cachedSafety(rule.pattern) == Safety::Safe ? guard.compiled(rule.pattern) : std::nullopt;
            if (!regex) {
                ++m_unrunnableRegexRules;
                continue;
            }
            compiled.kind = Kind::Regex;
            compiled.regex = std::move(regex->regex);
            compiled.fixedText = regex->requiredLiteral;
            if (!compiled.fixedText.isEmpty()) {
                compiled.key = int(regexKeys.size()); // offset by the plain keys below
                regexKeys.append(compiled.fixedText);
            }
        }
        m_rules.append(std::move(compiled));
    }
    m_plainKeys = int(plainKeys.size());
    for (CompiledRule& rule : m_rules)
        if (rule.kind == Kind::Regex && rule.key >= 0)
            rule.key += m_plainKeys;
    m_automaton = FixedTextAutomaton(plainKeys + regexKeys);
}

std::function<QString(const QString&)> CompiledDictionary::applier(std::shared_ptr<const CompiledDictionary> dictionary)
{
    if (!dictionary)
        return [](const QString& text) { return text; };
    return [dictionary = std::move(dictionary)](const QString& text) { return dictionary->apply(text); };
}

int CompiledDictionary::runnableRuleCount() const
{
    return int(m_rules.size());
}

QString CompiledDictionary::apply(const QString& text) const
{
    if (m_rules.isEmpty())
        return text;
    RegexGuard& guard = *m_guard;
    Run run(*this, text);
    for (const CompiledRule& rule : m_rules) {
        bool exact = false;
        if (rule.kind == Kind::Plain) {
            if (!run.mayOccur(rule.key, exact))
                continue;
            if (run.isNfc()) {
                const QString& current = run.text();
                if (!exact && !current.contains(rule.fixedText))
                    continue;
                QString next = current;
                run.replaceText(next.replace(rule.fixedText, rule.replacement));
            } else {
                run.replaceText(replaceEquivalent(run.text(), rule.fixedText, rule.replacement));
            }
            continue;
        }
        const QString& pattern = rule.pattern;
        if (guard.isPoisoned(pattern) || !run.regexMayRun())
            continue;
        // A text without the pattern's fixed part cannot match: as good as a
        // run that found nothing.
        if (rule.key >= 0
            && (!run.mayOccur(rule.key, exact) || (!exact && !run.text().contains(rule.fixedText)))) {
            guard.clearStrikes(pattern);
            continue;
        }
        const QString current = run.text();
        const std::function<Expected<QString, RegexRunError>(const RegexLimits&)> job
            = [&](const RegexLimits& limits) { return rule.regex->replaceAll(current, rule.replacement, limits); };
        auto result = guard.watchdog().runWithinBudget<QString>(
            RegexGuard::kBudget, [&guard, &pattern] { guard.recordTimeout(pattern); }, job);
        if (result) {
            run.replaceText(std::move(*result));
            guard.clearStrikes(pattern);
        }
    }
    return run.text();
}

int CompiledDictionary::matchCount(const QString& text) const
{
    if (m_rules.isEmpty())
        return 0;
    RegexGuard& guard = *m_guard;
    Run run(*this, text);
    int sum = 0;
    for (const CompiledRule& rule : m_rules) {
        bool exact = false;
        if (rule.kind == Kind::Plain) {
            if (run.mayOccur(rule.key, exact))
                sum += countPlain(text, run.isNfc(), rule.fixedText);
            continue;
        }
        const QString& pattern = rule.pattern;
        if (guard.isPoisoned(pattern) || !run.regexMayRun())
            continue;
        if (rule.key >= 0 && !run.mayOccur(rule.key, exact)) {
            guard.clearStrikes(pattern);
            continue;
        }
        const std::function<Expected<int, RegexRunError>(const RegexLimits&)> job
            = [&](const RegexLimits& limits) -> Expected<int, RegexRunError> {
            auto matches = rule.regex->allMatches(text, limits);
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

} // namespace veskaro
