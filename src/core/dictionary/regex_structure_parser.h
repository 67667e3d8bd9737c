// SPDX-License-Identifier: MIT
// Reads an ICU regular expression into a small tree that keeps only what
// matters for backtracking: which characters each step can consume, how each
// piece repeats, where alternatives branch and which pieces consume nothing.
// The shape analysis (regex_shape_analysis.h) walks the tree.
//
// The parser never fails. Whatever it does not model becomes a step that may
// consume any character, or one that consumes nothing; unterminated constructs
// run to the end of the pattern. Positions are indexes into the pattern's
// user-perceived characters.
//
//   "(a+)+"   → group{ [a plus] } plus
//   "[a-c]?"  → chars{a,b,c} opt
//   "\\p{L}"  → any                 (properties are not modelled)
//   "[^ ]"    → any                 (negated sets are not modelled)
//   "(a)\\1"  → group{ [a] }, any    (nor what a back-reference repeats)
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

namespace veskaro {

class RegexStructureParser {
public:
    // The characters one step can consume.
    struct CharSet {
        enum class MetaClass : std::uint8_t { Word = 1, Space = 2, NonWord = 4, NonSpace = 8 };

        bool isAny = false;
        std::uint8_t flags = 0; // MetaClass bits
        QSet<QString> members;

        static CharSet any() { return CharSet{true, 0, {}}; }
        static CharSet empty() { return CharSet{}; }
        static CharSet of(MetaClass c) { return CharSet{false, std::uint8_t(c), {}}; }
        static CharSet literal(QSet<QString> m) { return CharSet{false, 0, std::move(m)}; }
        static const CharSet& word();
        static const CharSet& space();
        static const CharSet& nonWord();
        static const CharSet& nonSpace();

        [[nodiscard]] bool hasFlag(MetaClass c) const { return flags & std::uint8_t(c); }
        [[nodiscard]] bool isEmptySet() const { return !isAny && flags == 0 && members.isEmpty(); }
        [[nodiscard]] CharSet united(const CharSet& other) const;
        // True when some character can belong to both sets.
        [[nodiscard]] bool overlaps(const CharSet& other) const;
        bool operator==(const CharSet&) const = default;
    };

    struct Element;
    using Sequence = std::vector<Element>;
    using Alternatives = std::vector<Sequence>;

    struct Atom {
        enum class Kind { Chars, Group, Lookaround, ZeroWidth };
        Kind kind = Kind::ZeroWidth;
        CharSet chars;             // Kind::Chars
        Alternatives alternatives; // Kind::Group and Kind::Lookaround

        static Atom ofChars(CharSet set) { return Atom{Kind::Chars, std::move(set), {}}; }
        static Atom anyChar() { return ofChars(CharSet::any()); }
        static Atom zeroWidth() { return Atom{}; }
        static Atom group(Alternatives alts) { return Atom{Kind::Group, {}, std::move(alts)}; }
        static Atom lookaround(Alternatives alts) { return Atom{Kind::Lookaround, {}, std::move(alts)}; }
        bool operator==(const Atom&) const = default;
    };

    struct Quant {
        enum class Kind { Range, One, Opt, Star, Plus };
        Kind kind = Kind::One;
        qint64 min = 0;             // Kind::Range
        std::optional<qint64> max;  // Kind::Range; absent: no upper bound

        static Quant one() { return {}; }
        static Quant of(Kind k) { return Quant{k, 0, std::nullopt}; }
        static Quant range(qint64 lo, std::optional<qint64> hi) { return Quant{Kind::Range, lo, hi}; }
        bool operator==(const Quant&) const = default;
    };

    struct Element {
        Atom atom;
        Quant quant;
        bool operator==(const Element&) const = default;
    };

    static constexpr int kMaxDepth = 64;

    // Letters named in inline flag groups such as "(?i)" or "(?-x:…)".
    [[nodiscard]] static QSet<QString> inlineFlagLetters(const QStringList& chars);

    RegexStructureParser(QStringList chars, bool caseInsensitive, bool extendedSyntax);
    // Splits `pattern` into characters and reads its inline flags.
    [[nodiscard]] static RegexStructureParser forPattern(const QString& pattern);

    [[nodiscard]] Alternatives parseAlternation();
    [[nodiscard]] Sequence parseSequence();
    [[nodiscard]] std::optional<Atom> parseAtom();
    [[nodiscard]] Quant parseQuant();
    struct RangeCount {
        qint64 min;
        std::optional<qint64> max;
        qsizetype next;
    };
    [[nodiscard]] std::optional<RangeCount> parseRange(qsizetype from) const;
    [[nodiscard]] Atom parseGroup();
    [[nodiscard]] Atom parseClass();
    [[nodiscard]] Atom parseEscape();
    [[nodiscard]] CharSet parseCodePoint(QChar kind);
    bool consumeBraces();
    [[nodiscard]] static QString escapedChar(const QString& c);
    static bool expandRange(const QString& from, const QString& to, QSet<QString>& into);
    [[nodiscard]] QSet<QString> folded(QSet<QString> members) const;

    [[nodiscard]] qsizetype position() const { return m_i; }
    [[nodiscard]] bool atEnd() const { return m_i >= m_chars.size(); }
    [[nodiscard]] bool overflow() const { return m_overflow; }
    [[nodiscard]] bool caseInsensitive() const { return m_caseInsensitive; }
    [[nodiscard]] bool extendedSyntax() const { return m_extendedSyntax; }

private:
    [[nodiscard]] bool at(qsizetype index, QStringView c) const
    {
        return index >= 0 && index < m_chars.size() && m_chars[index] == c;
    }
    [[nodiscard]] bool is(QStringView c) const { return at(m_i, c); }

    QStringList m_chars;
    qsizetype m_i = 0;
    int m_depth = 0;
    bool m_overflow = false;
    bool m_caseInsensitive = false;
    bool m_extendedSyntax = false;
};

} // namespace veskaro
