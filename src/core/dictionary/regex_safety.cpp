// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_safety.h"

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/regex_shape_analysis.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"

namespace veskaro::RegexRuleSafety {

namespace {

// The cheap test on code units comes first, and characters are counted only beyond it. 15,000
// characters of two units each make 30,000 units, pass the first test, are counted as 15,000 and
// so are not too long.
bool tooLong(const QString& pattern)
{
    // A UTF-16 length within the limit cannot hold more characters than that.
    return pattern.size() > kMaxPatternLength && text::characterCount(pattern) > kMaxPatternLength;
}

} // namespace

Safety classify(const QString& pattern)
{
    if (pattern.isEmpty())
        return Safety::Safe;
    if (tooLong(pattern))
        return Safety::Dangerous;
    // Compiling comes before the shape analysis because that analysis answers "dangerous" for what
    // it cannot read, which would hide that the pattern is simply invalid.
    if (!Regex::compile(pattern))
        return Safety::Uncompilable;
    return isStructurallyDangerous(pattern) ? Safety::Dangerous : Safety::Safe;
}

Safety deepClassify(const QString& pattern, const std::atomic_bool* cancel)
{
    if (!pattern.isEmpty()) {
        const Safety quick = classify(pattern);
        if (quick != Safety::Safe)
            return quick;
    }
    // At most 10 pivots with two probes each, at 120 ms a probe, so about 2.4 seconds at worst.
    if (exceedsTimeBudget(pattern, kProbeBudget, cancel))
        return Safety::Dangerous;
    // A judgement cut short proves nothing: the rule stays out.
    if (cancel && cancel->load())
        return Safety::Dangerous;
    return Safety::Safe;
}

bool isStructurallyDangerous(const QString& pattern)
{
    RegexStructureParser analyzer = RegexStructureParser::forPattern(pattern);
    const RegexStructureParser::Alternatives top = analyzer.parseAlternation();
    // A pattern that was not read completely counts as dangerous, since the shape analysis would
    // see only part of it.
    if (!analyzer.atEnd() || analyzer.overflow() || analyzer.extendedSyntax())
        return true;
    return RegexShapeAnalysis::isDangerous(top);
}

// Three fixed pivots come first, then distinct characters of the pattern until there are ten.
// `(x+x+)+y\d` gives a, 1, space, x and y.
QStringList probePivots(const QString& pattern)
{
    static const QString kSpecial = QStringLiteral("()[]{}|.*+?^$");
    QStringList pivots{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral(" ")};
    const QStringList chars = text::characters(pattern);
    for (qsizetype k = 0; k < chars.size() && pivots.size() < kMaxPivots; ++k) {
        const QString& c = chars[k];
        if (c == u"\\") {
            ++k; // the escaped character never becomes a pivot
            continue;
        }
        if (c.size() == 1 && kSpecial.contains(c[0]))
            continue;
        if (!pivots.contains(c))
            pivots.append(c);
    }
    return pivots;
}

bool runExceedsBudget(const Regex& regex, const QString& probe, std::chrono::milliseconds budget,
                      const std::atomic_bool* cancel)
{
    // The kit's limit stops the engine itself, so an overrunning probe leaves
    // nothing running behind it.
    const auto result = regex.firstMatch(probe, 0, RegexLimits{budget, cancel});
    // Only a timeout counts as an overrun; a run that ends with any other error answers false.
    return !result && result.error() == RegexRunError::TimedOut;
}

bool exceedsTimeBudget(const QString& pattern, std::chrono::milliseconds budget, const std::atomic_bool* cancel)
{
    const auto compiled = Regex::compile(pattern);
    if (!compiled)
        return false;
    for (const QString& pivot : probePivots(pattern)) {
        const QString run = pivot.repeated(kPivotCopies);
        // The run with U+0001 behind it goes first, because a match that must reach the end then
        // fails and the engine tries every split. For `(a+)+$`, 26 copies of "a" can be split in
        // 2^25 ways, about 33 million.
        for (const QString& probe : {QString(run + QChar(0x0001)), run}) {
            // False here does not mean "within budget": deepClassify() reads the flag again and
            // turns a cancelled check into Dangerous.
            if (cancel && cancel->load())
                return false;
            if (runExceedsBudget(*compiled, probe, budget, cancel))
                return true;
        }
    }
    return false;
}

std::optional<QString> warningText(const QString& pattern, RegexGuard& guard)
{
    // The trimmed pattern is what gets judged and what keys the verdict cache.
    const QString trimmed = text::trimmedWhitespace(pattern);
    if (trimmed.isEmpty())
        return std::nullopt;
    switch (guard.cachedSafety(trimmed)) {
    case Safety::Safe:
        return std::nullopt;
    case Safety::Uncompilable:
        return QStringLiteral("正規表現として不正なため実行されません（「.」「(」などの記号を含む語は「正規表現」をオフに）。");
    case Safety::Dangerous:
        return QStringLiteral("このパターンは入力によってアプリが固まる恐れがあるため実行されません（破滅的バックトラッキング）。");
    }
    return std::nullopt;
}

} // namespace veskaro::RegexRuleSafety
