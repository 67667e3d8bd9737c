// SPDX-License-Identifier: MIT
// Unmodelled steps count as "any character", and lazy, possessive and atomic
// forms get no credit: that is what keeps the analysis on the safe side.
#include "core/dictionary/regex_shape_analysis.h"

#include "core/kit/text.h"

namespace veskaro::RegexShapeAnalysis {

namespace {

using SA = RegexStructureParser;
using QK = SA::Quant::Kind;

// For a range only the minimum matters: `{2,}` must match, `{0,3}` need not.
bool mustMatch(const SA::Quant& q)
{
    return q.kind == QK::One || q.kind == QK::Plus || (q.kind == QK::Range && q.min > 0);
}

bool skippable(const SA::Quant& q)
{
    return !mustMatch(q);
}

// True when the number of repeats can vary, so that the engine has a choice to go back on: `?`,
// `{2,5}` and `{2,}` are elastic, `{3}` is not. fixedCount() is the exact opposite.
bool elastic(const SA::Quant& q)
{
    switch (q.kind) {
    case QK::Opt:
    case QK::Star:
    case QK::Plus:
        return true;
    case QK::Range:
        return !q.max || q.min != *q.max;
    case QK::One:
        return false;
    }
    return false;
}

bool fixedCount(const SA::Quant& q)
{
    return q.kind == QK::One || (q.kind == QK::Range && q.max && q.min == *q.max);
}

// True when a second pass is possible. `{3}` repeats although it is not elastic; `?` and `{0,1}`
// are elastic but do not repeat.
bool repeating(const SA::Quant& q)
{
    return q.kind == QK::Star || q.kind == QK::Plus || (q.kind == QK::Range && (!q.max || *q.max >= 2));
}

bool elementCanBeEmpty(const SA::Element& e)
{
    return skippable(e.quant) || nullableAtom(e.atom);
}

// An empty remainder counts as empty, so `from` may equal the size, as it does when
// hasOverlappingFollow() looks past the last element.
bool sequenceCanBeEmpty(const SA::Sequence& s, size_t from = 0)
{
    for (size_t k = from; k < s.size(); ++k)
        if (!elementCanBeEmpty(s[k]))
            return false;
    return true;
}

} // namespace

// Looks at the atom alone; elementCanBeEmpty() adds its quantifier. A group can be empty as soon
// as one alternative can, as in `(a|)`.
bool nullableAtom(const Atom& atom)
{
    switch (atom.kind) {
    case Atom::Kind::Lookaround:
    case Atom::Kind::ZeroWidth:
        return true;
    case Atom::Kind::Chars:
        return false;
    case Atom::Kind::Group:
        for (const Sequence& alt : atom.alternatives)
            if (sequenceCanBeEmpty(alt))
                return true;
        return false;
    }
    return false;
}

SA::CharSet firstAtom(const Atom& atom)
{
    switch (atom.kind) {
    case Atom::Kind::Lookaround:
    case Atom::Kind::ZeroWidth:
        return CharSet::empty();
    case Atom::Kind::Chars:
        return atom.chars;
    case Atom::Kind::Group: {
        CharSet u = CharSet::empty();
        for (const Sequence& alt : atom.alternatives)
            u = u.united(firstSet(alt));
        return u;
    }
    }
    return CharSet::empty();
}

// Collects the characters a match of the sequence can start with, going on past elements that may
// be empty. For `a?b*cd` that is a, b and c: the mandatory c ends the walk before d.
SA::CharSet firstSet(const Sequence& sequence)
{
    CharSet u = CharSet::empty();
    for (const Element& e : sequence) {
        u = u.united(firstAtom(e.atom));
        if (u.isAny)
            return u;
        if (mustMatch(e.quant) && !nullableAtom(e.atom))
            break;
    }
    return u;
}

SA::CharSet consumedCharSet(const Element& element)
{
    return firstAtom(element.atom);
}

// The exact text of a sequence made only of single plain characters, each taken once; nullopt
// otherwise. An empty sequence gives an empty string, not nullopt.
std::optional<QString> literalString(const Sequence& sequence)
{
    QString out;
    for (const Element& e : sequence) {
        if (e.quant.kind != QK::One || e.atom.kind != Atom::Kind::Chars || e.atom.chars.isAny
            || e.atom.chars.flags != 0 || e.atom.chars.members.size() != 1)
            return std::nullopt;
        out += *e.atom.chars.members.cbegin();
    }
    return out;
}

// Asks whether one elastic element can make up a whole pass of the group while all others are
// empty. Repeating the group then splits the same text in many ways: true for `a+` or `a*b?`,
// false for `a+b`, where b marks each pass. Elastic is enough, so `a?` and `a{2,5}` count too.
bool canRepeatUnbounded(const Sequence& sequence)
{
    for (size_t k = 0; k < sequence.size(); ++k) {
        bool othersEmpty = true;
        for (size_t m = 0; m < sequence.size() && othersEmpty; ++m)
            if (m != k && !elementCanBeEmpty(sequence[m]))
                othersEmpty = false;
        if (!othersEmpty)
            continue;
        const Element& e = sequence[k];
        if (elastic(e.quant))
            return true;
        // A group with a fixed count adds no choice of its own, but its content may, as in
        // `((a+))+`.
        if (fixedCount(e.quant) && e.atom.kind == Atom::Kind::Group)
            for (const Sequence& alt : e.atom.alternatives)
                if (canRepeatUnbounded(alt))
                    return true;
    }
    return false;
}

// Asks whether two alternatives could both take the same text, or one could take nothing at all;
// inside a repeat, either multiplies the ways through.
bool hasAmbiguousAlternation(const Alternatives& alternatives)
{
    if (alternatives.empty())
        return false;
    for (const Sequence& alt : alternatives)
        if (sequenceCanBeEmpty(alt))
            return true;
    std::vector<std::optional<QString>> literals;
    std::vector<CharSet> firsts;
    for (const Sequence& alt : alternatives) {
        literals.push_back(literalString(alt));
        firsts.push_back(firstSet(alt));
    }
    for (size_t a = 0; a < alternatives.size(); ++a) {
        for (size_t b = a + 1; b < alternatives.size(); ++b) {
            // Two literals are compared as whole texts, so `ab|ac` passes despite the shared first
            // letter, while `a|ab` and `a|a` do not. If either side is not a literal, sharing a
            // possible first character is enough.
            if (literals[a] && literals[b]) {
                if (literals[a]->startsWith(*literals[b]) || literals[b]->startsWith(*literals[a]))
                    return true;
            } else if (firsts[b].overlaps(firsts[a])) {
                return true;
            }
        }
    }
    return false;
}

// Asks whether an elastic piece can also take the characters that may come next, which leaves the
// border between them open. In `(\d+,?)+` the comma may be missing, so the digits of the next pass
// can follow directly and the answer is true. In `(\d+,)+` only the comma can follow, and the
// answer is false.
bool hasOverlappingFollow(const Sequence& sequence)
{
    const CharSet whole = firstSet(sequence);
    for (size_t k = 0; k < sequence.size(); ++k) {
        if (!elastic(sequence[k].quant))
            continue;
        const CharSet consumed = consumedCharSet(sequence[k]);
        const Sequence rest(sequence.begin() + qsizetype(k) + 1, sequence.end());
        CharSet follow = firstSet(rest);
        // The next pass of the group can start right after this piece.
        if (sequenceCanBeEmpty(sequence, k + 1))
            follow = follow.united(whole);
        if (consumed.overlaps(follow))
            return true;
    }
    return false;
}

// A group also counts as elastic for what lies in it at any depth, so `(ab?)` is elastic without a
// quantifier of its own. Look-arounds are not entered.
bool isElasticElement(const Element& element)
{
    if (elastic(element.quant))
        return true;
    if (element.atom.kind == Atom::Kind::Group)
        for (const Sequence& alt : element.atom.alternatives)
            for (const Element& inner : alt)
                if (isElasticElement(inner))
                    return true;
    return false;
}

// Looks for four elastic elements that can all take the same characters with no mandatory step
// between them, as in `\s*\s*\s*\s*`; three are let through. Each one added multiplies the ways to
// share out the same text when the match fails, even without any repeated group.
bool hasLongOverlappingRun(const Sequence& sequence)
{
    std::vector<CharSet> run;
    for (size_t k = 0; k < sequence.size(); ++k) {
        const Element& e = sequence[k];
        if (isElasticElement(e)) {
            // An optional step between two elastic ones trades everything it
            // can take with them, not only its first character: in
            // "\s*(,\s*)?[^=]+\s*" the spaces of "(,\s*)?" are shared.
            const bool between = skippable(e.quant) && k + 1 < sequence.size() && isElasticElement(sequence[k + 1]);
            const CharSet c = between ? anyConsumedCharSet(e.atom) : consumedCharSet(e);
            // The new element must overlap every member of the run, not just the last one. If it
            // misses one, the run starts again from this element alone.
            bool overlapsAll = true;
            for (const CharSet& s : run)
                if (!c.overlaps(s)) {
                    overlapsAll = false;
                    break;
                }
            if (overlapsAll) {
                run.push_back(c);
                if (run.size() >= 4)
                    return true;
            } else {
                run = {c};
            }
        } else if (mustMatch(e.quant) && !nullableAtom(e.atom)) {
            // A mandatory step that takes a character separates its neighbours, as the comma does
            // in `\s*,\s*`. A zero-width step takes nothing, so it leaves the run standing.
            run.clear();
        }
    }
    return false;
}

// Unlike firstAtom(), this gathers the characters of every element in a group: for `(,\s*)` the
// comma and the white space, not the comma alone.
SA::CharSet anyConsumedCharSet(const Atom& atom)
{
    switch (atom.kind) {
    case Atom::Kind::Lookaround:
    case Atom::Kind::ZeroWidth:
        return CharSet::empty();
    case Atom::Kind::Chars:
        return atom.chars;
    case Atom::Kind::Group: {
        CharSet u = CharSet::empty();
        for (const Sequence& alt : atom.alternatives)
            for (const Element& e : alt) {
                u = u.united(anyConsumedCharSet(e.atom));
                if (u.isAny)
                    return u;
            }
        return u;
    }
    }
    return CharSet::empty();
}

// Walks the pattern recursively, and one dangerous alternative is enough. Repeated groups get
// three tests of their content, and each sequence at each level is also searched for a long
// overlapping run.
bool isDangerous(const Alternatives& alternatives)
{
    for (const Sequence& alt : alternatives) {
        for (const Element& e : alt) {
            if (e.atom.kind == Atom::Kind::Lookaround) {
                if (isDangerous(e.atom.alternatives))
                    return true;
            } else if (e.atom.kind == Atom::Kind::Group) {
                // Judged by its shape alone, whatever follows it (also at the
                // end of the pattern or of a look-ahead, where the first way
                // through may be the match): the quick judgement decides what
                // ever runs on a dictation, and it must not rest on how the
                // engine happens to search. The watchdog is the second line.
                const Alternatives& inner = e.atom.alternatives;
                // The three tests catch, in turn, shapes like `(a+)+`, `(a|ab)*` and `(\d+,?)+`.
                // They apply only where a second pass is possible, since the trouble lies in how
                // text is divided among passes.
                if (repeating(e.quant)) {
                    for (const Sequence& s : inner)
                        if (canRepeatUnbounded(s))
                            return true;
                    if (inner.size() > 1 && hasAmbiguousAlternation(inner))
                        return true;
                    for (const Sequence& s : inner)
                        if (hasOverlappingFollow(s))
                            return true;
                }
                // Also done for groups that do not repeat, so the inner group of `(x(a+)+)` is
                // still found.
                if (isDangerous(inner))
                    return true;
            }
        }
        if (hasLongOverlappingRun(alt))
            return true;
    }
    return false;
}

} // namespace veskaro::RegexShapeAnalysis
