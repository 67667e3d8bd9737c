// SPDX-License-Identifier: MIT
#include "core/dictionary/regex_structure_parser.h"

#include "core/kit/text.h"

namespace veskaro {

namespace {

// Succeeds only when the character holds exactly one scalar. A user-perceived character can hold
// several, such as a letter followed by a combining mark, and then this returns false and leaves
// *out untouched, so callers must test the result before reading it.
bool isSingleScalar(const QString& c, char32_t* out)
{
    const auto s = text::scalars(c);
    if (s.size() != 1)
        return false;
    *out = s.front();
    return true;
}

// The result is one scalar but not necessarily one QChar: above U+FFFF it takes two UTF-16 units.
QString fromScalar(char32_t c)
{
    return text::fromScalars(std::u32string(1, c));
}

// Digits are listed as plain members because there is no digit flag. They still meet the Word flag
// in overlaps(), through anyMemberInFlags().
QSet<QString> asciiDigits()
{
    QSet<QString> digits;
    for (char c = '0'; c <= '9'; ++c)
        digits.insert(QString(QLatin1Char(c)));
    return digits;
}

bool isHexDigitCharacter(const QString& c)
{
    char32_t s = 0;
    if (!isSingleScalar(c, &s))
        return false;
    const auto inRange = [s](char32_t lo, char32_t hi) { return s >= lo && s <= hi; };
    // The full-width forms count as hexadecimal digits here and then fail the
    // conversion, as the engine's own reading of "\x" does not accept them.
    return inRange(U'0', U'9') || inRange(U'a', U'f') || inRange(U'A', U'F') || inRange(0xFF10, 0xFF19)
        || inRange(0xFF21, 0xFF26) || inRange(0xFF41, 0xFF46);
}

// Gives nullopt for an empty string, for a value that does not fit qint64, and for digits outside
// 0-9. The last check matters because parseRange() collects its runs with text::isNumber(), which
// is not limited to ASCII.
std::optional<qint64> decimal(const QString& digits)
{
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok, 10);
    return ok ? std::optional(v) : std::nullopt;
}

using MC = RegexStructureParser::CharSet::MetaClass;

// Decided by the first scalar alone, so a letter carrying combining marks still counts as a word
// character.
bool isWordCharacter(const QString& c)
{
    const char32_t s = text::firstScalar(c);
    return text::isLetter(s) || text::isNumber(s) || s == U'_';
}

bool isSpaceCharacter(const QString& c)
{
    return text::isWhitespaceOrNewline(text::firstScalar(c));
}

// Tests one concrete character against one flag; the negated flags are the exact complement of the
// plain ones. The final return is reached only by a value that is not one of the four enumerators,
// such as two flags combined.
bool belongsToFlag(const QString& member, MC flag)
{
    switch (flag) {
    case MC::Word:
        return isWordCharacter(member);
    case MC::NonWord:
        return !isWordCharacter(member);
    case MC::Space:
        return isSpaceCharacter(member);
    case MC::NonSpace:
        return !isSpaceCharacter(member);
    }
    return false;
}

// Tells whether two flags can share a character, in either order. Three pairs are disjoint: Word
// with Space, Word with NonWord, Space with NonSpace. The rest can meet: "a" is both Word and
// NonSpace, "-" is both NonWord and NonSpace, and a blank is both NonWord and Space.
bool compatible(MC a, MC b)
{
    const auto pair = [&](MC x, MC y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(MC::Word, MC::Space) || pair(MC::Word, MC::NonWord) || pair(MC::Space, MC::NonSpace))
        return false;
    return true;
}

// Has to list every MetaClass value: overlaps() and anyMemberInFlags() find flags only by going
// through this array, so a flag left out would never be seen to overlap.
constexpr MC kAllFlags[] = {MC::Word, MC::Space, MC::NonWord, MC::NonSpace};

// Looks in one direction only, the members of the first set against the flags of the second, which
// is why overlaps() calls it twice with the arguments swapped.
bool anyMemberInFlags(const RegexStructureParser::CharSet& withMembers, const RegexStructureParser::CharSet& withFlags)
{
    for (MC f : kAllFlags) {
        if (!withFlags.hasFlag(f))
            continue;
        for (const QString& m : withMembers.members)
            if (belongsToFlag(m, f))
                return true;
    }
    return false;
}

} // namespace

// --- CharSet ---

const RegexStructureParser::CharSet& RegexStructureParser::CharSet::word()
{
    // Built on the first call and shared afterwards; callers get a reference to a constant and
    // must copy it to change it.
    static const CharSet s = of(MetaClass::Word);
    return s;
}
const RegexStructureParser::CharSet& RegexStructureParser::CharSet::space()
{
    static const CharSet s = of(MetaClass::Space);
    return s;
}
const RegexStructureParser::CharSet& RegexStructureParser::CharSet::nonWord()
{
    static const CharSet s = of(MetaClass::NonWord);
    return s;
}
const RegexStructureParser::CharSet& RegexStructureParser::CharSet::nonSpace()
{
    static const CharSet s = of(MetaClass::NonSpace);
    return s;
}

// "Any" absorbs the other operand. Returning a fresh any() rather than setting isAny on a copy
// drops leftover flags and members, so two sets meaning "any" also compare equal under the
// defaulted operator==.
RegexStructureParser::CharSet RegexStructureParser::CharSet::united(const CharSet& other) const
{
    if (isAny || other.isAny)
        return any();
    CharSet u = *this;
    u.flags |= other.flags;
    u.members.unite(other.members);
    return u;
}

// Goes from the cheapest test to the dearest: any, flag against flag, members against flags, then
// members against members. A set marked any overlaps whatever it is compared with, even an empty
// set. For example {a,b} meets Word through belongsToFlag(), while {a} and {b} fail every test.
bool RegexStructureParser::CharSet::overlaps(const CharSet& other) const
{
    if (isAny || other.isAny)
        return true;
    for (MC a : kAllFlags)
        for (MC b : kAllFlags)
            if (hasFlag(a) && other.hasFlag(b) && compatible(a, b))
                return true;
    if (anyMemberInFlags(*this, other) || anyMemberInFlags(other, *this))
        return true;
    // Walking the smaller set and looking up in the larger keeps the number of lookups down to the
    // smaller size.
    const QSet<QString>& small = members.size() <= other.members.size() ? members : other.members;
    const QSet<QString>& large = members.size() <= other.members.size() ? other.members : members;
    for (const QString& m : small)
        if (large.contains(m))
            return true;
    return false;
}

// --- Parser ---

RegexStructureParser::RegexStructureParser(QStringList chars, bool caseInsensitive, bool extendedSyntax)
    : m_chars(std::move(chars)), m_caseInsensitive(caseInsensitive), m_extendedSyntax(extendedSyntax)
{
}

// A flag letter found anywhere applies to the whole pattern, so "a(?i)b" folds the "a" too.
// Folding only adds members, so this can widen a set but not narrow it. The letters must be read
// before chars is moved into the parser.
RegexStructureParser RegexStructureParser::forPattern(const QString& pattern)
{
    QStringList chars = text::characters(pattern);
    const QSet<QString> letters = inlineFlagLetters(chars);
    return RegexStructureParser(std::move(chars), letters.contains(QStringLiteral("i")),
                              letters.contains(QStringLiteral("x")));
}

// Scans for "(?" and gathers the letters up to ")" or ":". Signs are skipped, not interpreted:
// "(?-i)" and "(?i)" both yield "i".
QSet<QString> RegexStructureParser::inlineFlagLetters(const QStringList& chars)
{
    QSet<QString> letters;
    const qsizetype n = chars.size();
    // The scan looks at three characters at a time, so anything shorter cannot name a flag.
    if (n < 3)
        return letters;
    qsizetype p = 0;
    while (p + 2 < n) {
        // Steps over the escaped character as well, so the parenthesis in "\(?i)" is not taken for
        // the start of a flag group.
        if (chars[p] == u"\\") {
            p += 2;
            continue;
        }
        if (chars[p] == u"(" && chars[p + 1] == u"?") {
            QSet<QString> found;
            bool allFlags = true;
            for (qsizetype q = p + 2; q < n && chars[q] != u")" && chars[q] != u":"; ++q) {
                if (chars[q] == u"-")
                    continue;
                // A non-letter marks another kind of group, such as "(?=", "(?<" or "(?#". The
                // letters go into a separate set first so that those found before this point can
                // be dropped.
                if (!text::isLetter(text::firstScalar(chars[q]))) {
                    allFlags = false;
                    break;
                }
                found.insert(chars[q]);
            }
            if (allFlags)
                letters.unite(found);
        }
        p += 1;
    }
    return letters;
}

// The result holds at least one sequence, and an empty branch is kept as an empty one: "a|" gives
// [a] and []. A closing ")" is left unread for parseGroup() to consume.
RegexStructureParser::Alternatives RegexStructureParser::parseAlternation()
{
    Alternatives alternatives;
    alternatives.push_back(parseSequence());
    while (is(u"|")) {
        ++m_i;
        alternatives.push_back(parseSequence());
    }
    return alternatives;
}

RegexStructureParser::Sequence RegexStructureParser::parseSequence()
{
    // Each atom moves m_i forward by at least one character, so the loop ends. Once m_overflow is
    // set, every sequence still open stops here and the tree stays incomplete; callers need to
    // look at overflow() before relying on it.
    Sequence sequence;
    while (!atEnd() && !m_overflow && !is(u"|") && !is(u")")) {
        auto atom = parseAtom();
        if (!atom)
            break;
        Quant quant = parseQuant();
        sequence.push_back(Element{std::move(*atom), quant});
    }
    return sequence;
}

std::optional<RegexStructureParser::Atom> RegexStructureParser::parseAtom()
{
    // These three endings belong to the callers: nothing is consumed, and nullopt tells
    // parseSequence() to stop.
    if (atEnd() || is(u"|") || is(u")"))
        return std::nullopt;
    if (is(u"("))
        return parseGroup();
    if (is(u"["))
        return parseClass();
    if (is(u".")) {
        ++m_i;
        return Atom::anyChar();
    }
    if (is(u"^") || is(u"$")) {
        ++m_i;
        return Atom::zeroWidth();
    }
    if (is(u"\\"))
        return parseEscape();
    // Takes whatever is left as a literal, including "{" or "*" that parseQuant() did not accept.
    // In "a{x}" the brace is rejected as a range and comes back here as an ordinary character,
    // which keeps the parse moving.
    const QString c = m_chars[m_i++];
    return Atom::ofChars(CharSet::literal(folded({c})));
}

RegexStructureParser::Quant RegexStructureParser::parseQuant()
{
    // Comments between an atom and its quantifier do not separate them.
    while (is(u"(") && at(m_i + 1, u"?") && at(m_i + 2, u"#")) {
        // A comment ends at the first ")"; if there is none it runs to the end of the pattern.
        while (!atEnd() && !is(u")"))
            ++m_i;
        if (!atEnd())
            ++m_i;
    }
    Quant quant = Quant::one();
    if (is(u"*")) {
        quant = Quant::of(Quant::Kind::Star);
        ++m_i;
    } else if (is(u"+")) {
        quant = Quant::of(Quant::Kind::Plus);
        ++m_i;
    } else if (is(u"?")) {
        quant = Quant::of(Quant::Kind::Opt);
        ++m_i;
    } else if (is(u"{")) {
        // When the braces do not form a count, m_i stays on "{" and the quantifier remains One, so
        // the next parseAtom() reads the brace as a literal.
        if (const auto r = parseRange(m_i)) {
            quant = Quant::range(r->min, r->max);
            m_i = r->next;
        }
    }
    // Lazy and possessive forms get no credit: they are read like greedy ones.
    if (quant.kind != Quant::Kind::One && (is(u"?") || is(u"+")))
        ++m_i;
    return quant;
}

// Reads "{n}", "{n,}" or "{n,m}" without moving m_i; the caller jumps to next, the index just
// after "}". In "a{2,5}b", from is 1, the first run ends at the comma at 3, the second at the
// brace at 5, and the result is min 2, max 5, next 6.
std::optional<RegexStructureParser::RangeCount> RegexStructureParser::parseRange(qsizetype from) const
{
    const qsizetype n = m_chars.size();
    const auto numberRun = [&](qsizetype j, QString* run) {
        while (j < n && text::isNumber(text::firstScalar(m_chars[j]))) {
            run->append(m_chars[j]);
            ++j;
        }
        return j;
    };
    QString first;
    qsizetype j = numberRun(from + 1, &first);
    // A lower bound is required, so "{,5}" is not a count.
    if (first.isEmpty() || j >= n)
        return std::nullopt;
    const auto lo = decimal(first);
    if (!lo)
        return std::nullopt;
    if (m_chars[j] == u"}")
        return RangeCount{*lo, *lo, j + 1};
    if (m_chars[j] != u",")
        return std::nullopt;
    QString second;
    j = numberRun(j + 1, &second);
    if (j >= n || m_chars[j] != u"}")
        return std::nullopt;
    // "{2,}" leaves max absent, which stands for no upper bound, unlike "{2}", where max equals
    // min.
    if (second.isEmpty())
        return RangeCount{*lo, std::nullopt, j + 1};
    const auto hi = decimal(second);
    if (!hi)
        return std::nullopt;
    return RangeCount{*lo, *hi, j + 1};
}

// Consumes the group with its closing parenthesis and returns a group, a lookaround, or a
// zero-width step for a form without a body. The depth is saved on entry and restored on both ways
// out, so it measures nesting and not the number of groups: "(a)(b)" never goes beyond 1.
RegexStructureParser::Atom RegexStructureParser::parseGroup()
{
    ++m_i; // "("
    const int depthBefore = m_depth;
    ++m_depth;
    // Bounds the recursion through parseAlternation(). The 65th nested group sets the flag,
    // parseSequence() then returns at once, and nothing resets it.
    if (m_depth > kMaxDepth)
        m_overflow = true;

    bool lookaround = false;
    if (is(u"?")) {
        // The blank stands in when "?" is the last character. It matches none of the forms below,
        // so the last branch ends the parse with a zero-width step.
        const QString next = m_i + 1 < m_chars.size() ? m_chars[m_i + 1] : QStringLiteral(" ");
        // An atomic group gets no credit for not backtracking and is kept as a plain group.
        if (next == u":" || next == u">") {
            m_i += 2;
        } else if (next == u"=" || next == u"!") {
            lookaround = true;
            m_i += 2;
        } else if (next == u"<") {
            // "(?<" opens either a lookbehind or a named group, and only the next character tells
            // them apart. A name is skipped up to its ">" and not kept.
            if (at(m_i + 2, u"=") || at(m_i + 2, u"!")) {
                lookaround = true;
                m_i += 3;
            } else {
                m_i += 2;
                while (!atEnd() && !is(u">"))
                    ++m_i;
                if (!atEnd())
                    ++m_i;
            }
        } else {
            // Flag setting, flag-scoped group or comment.
            qsizetype j = m_i + 1;
            // What comes first decides the form: "(?i)" reaches ")" and has no body, while
            // "(?i:ab)" reaches ":" and its body "ab" is parsed like that of any group.
            while (j < m_chars.size() && m_chars[j] != u":" && m_chars[j] != u")")
                ++j;
            if (j < m_chars.size() && m_chars[j] == u":") {
                m_i = j + 1;
            } else {
                m_i = j < m_chars.size() ? j + 1 : j;
                // This return bypasses the restore at the end, so the depth has to be put back
                // here, or each "(?i)" would count as one more level of nesting.
                m_depth = depthBefore;
                return Atom::zeroWidth();
            }
        }
    }
    Alternatives body = parseAlternation();
    // At the end of the pattern there may be no ")"; the group is then closed where the text
    // stops.
    if (is(u")"))
        ++m_i;
    m_depth = depthBefore;
    return lookaround ? Atom::lookaround(std::move(body)) : Atom::group(std::move(body));
}

// Collects members and flags but returns them only when the class was understood exactly;
// otherwise the step becomes any character. Even then the loop runs on to the closing "]", because
// m_i must end up behind the class for the rest of the pattern to be read correctly.
RegexStructureParser::Atom RegexStructureParser::parseClass()
{
    ++m_i; // "["
    bool negated = false;
    if (is(u"^")) {
        negated = true;
        ++m_i;
        if (atEnd())
            return Atom::anyChar();
    }
    QSet<QString> members;
    std::uint8_t flags = 0;
    int nesting = 0;
    bool imprecise = false;
    // Lets a "]" in first place count as a member instead of closing the class: "[]a]" holds "]"
    // and "a".
    bool first = true;
    while (!atEnd()) {
        const QString c = m_chars[m_i];
        if (c == u"[") {
            // Nested sets are not modelled, only counted, so that the inner "]" in "[a[bc]d]" does
            // not end the outer class.
            ++nesting;
            imprecise = true;
            ++m_i;
        } else if (c == u"]" && nesting > 0) {
            --nesting;
            ++m_i;
        } else if (c == u"]" && !first) {
            ++m_i;
            break;
        } else if (c == u"\\") {
            if (m_i + 1 >= m_chars.size()) {
                ++m_i;
                break;
            }
            const QString e = m_chars[m_i + 1];
            m_i += 2;
            if (e == u"d") {
                members.unite(asciiDigits());
            } else if (e == u"w") {
                flags |= std::uint8_t(CharSet::MetaClass::Word);
            } else if (e == u"s") {
                flags |= std::uint8_t(CharSet::MetaClass::Space);
            } else if (e == u"W") {
                flags |= std::uint8_t(CharSet::MetaClass::NonWord);
            } else if (e == u"S") {
                flags |= std::uint8_t(CharSet::MetaClass::NonSpace);
            } else if (QStringList{QStringLiteral("D"), QStringLiteral("R"), QStringLiteral("X"),
                                   QStringLiteral("h"), QStringLiteral("H"), QStringLiteral("v"),
                                   QStringLiteral("V"), QStringLiteral("x"), QStringLiteral("u"),
                                   QStringLiteral("U"), QStringLiteral("0"), QStringLiteral("k")}
                           .contains(e)) {
                // Digits or names after these escapes are read on as ordinary members. That does
                // no harm, since imprecise discards the members in the end.
                imprecise = true;
            } else if (e == u"p" || e == u"P" || e == u"N") {
                imprecise = true;
                if (!consumeBraces() && e != u"N" && !atEnd())
                    ++m_i; // a one-letter property name
            } else if (e == u"Q") {
                imprecise = true;
                // The quoted text is skipped whole, so that a "]" inside it does not close the
                // class.
                while (!atEnd() && !(is(u"\\") && at(m_i + 1, u"E")))
                    ++m_i;
                if (!atEnd())
                    m_i += 2;
            } else {
                members.insert(escapedChar(e));
            }
        } else if (at(m_i + 1, u"-") && m_i + 2 < m_chars.size() && m_chars[m_i + 2] != u"]") {
            if (!expandRange(c, m_chars[m_i + 2], members))
                imprecise = true;
            m_i += 3;
        } else {
            members.insert(c);
            ++m_i;
        }
        first = false;
    }
    // "Every character but these" meets nearly everything: as any character,
    // the analysis stays on the safe side.
    if (imprecise || negated)
        return Atom::anyChar();
    return Atom::ofChars(CharSet{false, flags, folded(std::move(members))});
}

// Reads the backslash and everything that belongs to the escape, so that its digits, braces or
// names do not return as literals. Escapes without a model become any character, and assertions
// consume nothing.
RegexStructureParser::Atom RegexStructureParser::parseEscape()
{
    ++m_i; // "\"
    if (atEnd())
        return Atom::ofChars(CharSet::literal({QStringLiteral("\\")}));
    const QString c = m_chars[m_i++];
    const auto oneOf = [&c](std::initializer_list<const char16_t*> list) {
        for (const char16_t* s : list)
            if (c == QStringView(s))
                return true;
        return false;
    };
    if (c == u"d")
        return Atom::ofChars(CharSet::literal(asciiDigits()));
    if (c == u"w")
        return Atom::ofChars(CharSet::word());
    if (c == u"s")
        return Atom::ofChars(CharSet::space());
    if (c == u"W")
        return Atom::ofChars(CharSet::nonWord());
    if (c == u"S")
        return Atom::ofChars(CharSet::nonSpace());
    if (oneOf({u"D", u"R", u"X", u"h", u"H", u"v", u"V"}))
        return Atom::anyChar();
    if (oneOf({u"b", u"B", u"A", u"Z", u"z", u"G"}))
        return Atom::zeroWidth();
    // A back-reference repeats whatever its group took, of any length: not
    // modelled. Only its one digit is read.
    if (oneOf({u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}))
        return Atom::anyChar();
    if (c == u"0") {
        // Takes up to three octal digits without computing their value. The size test comes first
        // because an entry of m_chars can hold more than one QChar.
        for (int k = 0; k < 3 && !atEnd() && m_chars[m_i].size() == 1 && m_chars[m_i][0] >= u'0'
                        && m_chars[m_i][0] <= u'7';
             ++k)
            ++m_i;
        return Atom::anyChar();
    }
    if (c == u"p" || c == u"P") {
        // Without braces the property name is a single letter, as in "\pL".
        if (!consumeBraces() && !atEnd())
            ++m_i;
        return Atom::anyChar();
    }
    if (c == u"N") {
        consumeBraces();
        return Atom::anyChar();
    }
    if (c == u"x" || c == u"u" || c == u"U")
        return Atom::ofChars(parseCodePoint(c[0]));
    if (c == u"k") {
        if (is(u"<")) {
            while (!atEnd() && !is(u">"))
                ++m_i;
            if (!atEnd())
                ++m_i;
        }
        return Atom::anyChar();
    }
    if (c == u"c") {
        if (atEnd())
            return Atom::anyChar();
        // Keeps the low five bits, so "\cA" (0x41) and "\ca" (0x61) both give U+0001.
        const char32_t control = text::firstScalar(m_chars[m_i++]) & 0x1F;
        return Atom::ofChars(CharSet::literal({fromScalar(control)}));
    }
    // Each quoted character becomes its own step, wrapped in a one-branch group because the method
    // returns a single atom: "\Qa.b\E" gives group{ [a] [.] [b] } with a literal dot. Without "\E"
    // the quote runs to the end of the pattern.
    if (c == u"Q") {
        Sequence quoted;
        while (!atEnd() && !(is(u"\\") && at(m_i + 1, u"E")))
            quoted.push_back(Element{Atom::ofChars(CharSet::literal({m_chars[m_i++]})), Quant::one()});
        if (!atEnd())
            m_i += 2;
        if (quoted.empty())
            return Atom::zeroWidth();
        return Atom::group(Alternatives{std::move(quoted)});
    }
    if (c == u"E")
        return Atom::zeroWidth();
    return Atom::ofChars(CharSet::literal({escapedChar(c)}));
}

// Reads either a braced number or a fixed maximum of digits: 2 for x, 4 for u, 8 for U. "\x41"
// gives "A", and "\x414" gives "A" and leaves the last 4 as a literal. A value that cannot be read
// becomes any character.
RegexStructureParser::CharSet RegexStructureParser::parseCodePoint(QChar kind)
{
    QString digits;
    bool hexOnly = true;
    if (is(u"{")) {
        ++m_i;
        while (!atEnd() && !is(u"}"))
            digits.append(m_chars[m_i++]);
        if (!atEnd())
            ++m_i;
    } else {
        const int most = kind == u'x' ? 2 : kind == u'u' ? 4 : 8;
        for (int k = 0; k < most && !atEnd() && isHexDigitCharacter(m_chars[m_i]); ++k)
            digits.append(m_chars[m_i++]);
    }
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            hexOnly = false;
    if (digits.isEmpty() || !hexOnly || digits.size() > 8)
        return CharSet::any();
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    // Surrogates and values above U+10FFFF are not scalars and cannot be turned into a character.
    if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return CharSet::any();
    return CharSet::literal({fromScalar(char32_t(value))});
}

// Returns false without moving when no "{" follows, which is how callers recognise a one-letter
// property name. An unclosed brace still returns true, with the rest of the pattern consumed.
bool RegexStructureParser::consumeBraces()
{
    if (!is(u"{"))
        return false;
    while (!atEnd() && !is(u"}"))
        ++m_i;
    if (!atEnd())
        ++m_i;
    return true;
}

// Anything not listed stands for itself, which is how "\." becomes ".". Callers must handle
// escapes such as "\d" or "\w" first, or they would come out as plain letters.
QString RegexStructureParser::escapedChar(const QString& c)
{
    if (c == u"n")
        return QStringLiteral("\n");
    if (c == u"t")
        return QStringLiteral("\t");
    if (c == u"r")
        return QStringLiteral("\r");
    if (c == u"a")
        return QString(QChar(0x07));
    if (c == u"e")
        return QString(QChar(0x1B));
    if (c == u"f")
        return QString(QChar(0x0C));
    return c;
}

// Adds both ends and all between: "a" to "c" adds a, b and c. The 512 limit keeps the set small,
// and hi < lo is tested before the unsigned subtraction, which would wrap. On false nothing has
// been added, and parseClass() falls back to any character.
bool RegexStructureParser::expandRange(const QString& from, const QString& to, QSet<QString>& into)
{
    char32_t lo = 0;
    char32_t hi = 0;
    if (!isSingleScalar(from, &lo) || !isSingleScalar(to, &hi) || hi < lo || hi - lo > 512)
        return false;
    for (char32_t s = lo; s <= hi; ++s)
        if (s < 0xD800 || s > 0xDFFF)
            into.insert(fromScalar(s));
    return true;
}

// Adds the lower and upper case of each member and keeps the original. Forms that grow are left
// out, since a member is one character: "ß" becomes "SS" in upper case and adds nothing there.
QSet<QString> RegexStructureParser::folded(QSet<QString> members) const
{
    if (!m_caseInsensitive)
        return members;
    // The loop walks this copy because it inserts into members, which could invalidate iterators
    // over that set.
    const QSet<QString> original = members;
    for (const QString& m : original) {
        const QString lower = m.toLower();
        const QString upper = m.toUpper();
        if (text::characterCount(lower) == 1)
            members.insert(lower);
        if (text::characterCount(upper) == 1)
            members.insert(upper);
    }
    return members;
}

} // namespace veskaro
