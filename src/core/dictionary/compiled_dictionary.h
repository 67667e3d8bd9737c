// SPDX-License-Identifier: MIT
// The user's rules ready to run: decoded, judged and compiled once, when the
// dictionary changes, and then applied to every dictation without reading a
// file. A pattern that does not compile or is judged unsafe is found here,
// when the dictionary is built, never in the middle of a dictation.
//
// Applying walks the rules in their order; each rule works on the text as the
// previous one left it. Which rules can match at all is found in one pass
// over the text for all their fixed texts at once (a plain rule's pattern, the
// text a regular expression's every match must contain), and found again,
// only around what changed, after a rule changed the text.
//
//   rules 「あ」→「い」, 「い」→「う」:  「あ」 → 「う」
//   rule (\d+)円 → "$1 yen":            「100円です」 → 「100 yenです」
//
// Plain rules compare by canonical equivalence and keep the rest of the text
// as the stages hand it on (composed, CJK compatibility ideographs as written).
// Regular-expression rules run behind the shared guard (poisoned patterns,
// length limit, watchdog budget, strikes).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/dictionary/fixed_text_automaton.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/regex.h"

namespace veskaro {

class RegexGuard;

class CompiledDictionary {
public:
    using Rule = UserDictionary::Rule;

    // No rules: every text comes back as it was.
    CompiledDictionary();
    // `guard` is the run's one, so that a pattern that overran in one
    // dictionary stays shut off in every other; it must outlive this.
    CompiledDictionary(const QList<Rule>& rules, RegexGuard& guard);

    [[nodiscard]] QString apply(const QString& text) const;
    // Matches of every enabled rule in the unchanged text (rules do not see
    // each other's effects).
    [[nodiscard]] int matchCount(const QString& text) const;

    // Rules that can ever change a text: enabled, and, for regular
    // expressions, safe and compiled.
    [[nodiscard]] int runnableRuleCount() const;
    // Enabled regular-expression rules left out because their pattern does not
    // compile or was judged unsafe.
    [[nodiscard]] int unrunnableRegexRuleCount() const { return m_unrunnableRegexRules; }

    // The rules as the text chain takes them; the dictionary is held for as
    // long as the function lives, whatever replaces it meanwhile.
    [[nodiscard]] static std::function<QString(const QString&)>
    applier(std::shared_ptr<const CompiledDictionary> dictionary);

private:
    enum class Kind { Plain, Regex };
    struct CompiledRule {
        Kind kind = Kind::Plain;
        QString pattern;     // as written: the guard's key for strikes and poisoning
        QString fixedText;   // the plain pattern in NFC, or the regex's required text (may be empty)
        QString replacement; // literal, or a template for a regular expression
        std::optional<Regex> regex;
        int key = -1; // the fixed text's number in the automaton, -1 when none
    };
    class Run;

    QList<CompiledRule> m_rules; // runnable rules only, in order
    int m_unrunnableRegexRules = 0;
    int m_plainKeys = 0;         // keys [0, m_plainKeys) are plain patterns, the rest regex fixed texts
    FixedTextAutomaton m_automaton;
    RegexGuard* m_guard; // absent only without rules
};

} // namespace veskaro
