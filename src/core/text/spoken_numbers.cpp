// SPDX-License-Identifier: MIT
#include "core/text/spoken_numbers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QHash>
#include <QSet>

#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::SpokenNumbers {
namespace {

using textstage::hasAt;
using textstage::isExactly;

// Turns spoken requests for circled numbers and Roman numerals into the characters, working on a
// list of characters so that positions are list indexes. apply hands non-empty text to
// applyCanonical, which returns it unchanged unless it holds the first character of some cue or
// prefix. Otherwise applyCues runs first and replaces a cue phrase and its number, then
// applyCircledRuns looks for markers such as まるいち and converts those that form a run of two or
// more. Both passes read numbers through readNumber and share one set of tables, built on first
// use and constant afterwards.
enum class NumberScript { Arabic, Kanji, Hiragana, Katakana };

struct NumberToken {
    QStringList chars;
    int value;
    NumberScript script;
};

enum class CueKind { Circled, Roman };

struct Cue {
    QStringList chars;
    CueKind kind;
};

struct CircledPrefix {
    QStringList chars;
    // Asks for a check of the character before the prefix, so that 丸 or マル at the tail of a longer
    // word in the same script does not start a marker.
    bool guardsLeft;
    NumberScript script;
};

struct Tables {
    std::vector<NumberToken> numberTokens;
    std::vector<Cue> cues;
    std::vector<CircledPrefix> circledPrefixes;
    QSet<QString> safeFollowers;
    // Both passes and the early exit in applyCanonical test against this set, so a cue or prefix
    // whose first character is missing here would never be tried.
    QSet<char16_t> triggerFirstCharacters;
};

std::vector<NumberToken> buildNumberTokens()
{
    std::vector<NumberToken> out;
    QSet<QString> seen;
    const auto add = [&](const QString& form, int value, NumberScript script) {
        if (seen.contains(form))
            return;
        seen.insert(form);
        out.push_back({text::characters(form), value, script});
    };
    for (int v = 0; v <= 20; ++v) {
        const QString ascii = QString::number(v);
        add(ascii, v, NumberScript::Arabic);
        QString full;
        // Shifts each ASCII digit to its full-width form: U+0030 + 0xFEE0 = U+FF10, so 12 also
        // gives １２.
        for (QChar c : ascii)
            full += QChar(char16_t(c.unicode() + 0xFEE0));
        add(full, v, NumberScript::Arabic);
    }
    const QStringList kanjiDigits{u"〇"_s, u"一"_s, u"二"_s, u"三"_s, u"四"_s,
                                  u"五"_s, u"六"_s, u"七"_s, u"八"_s, u"九"_s};
    for (int v = 0; v <= 9; ++v)
        add(kanjiDigits[v], v, NumberScript::Kanji);
    add(u"零"_s, 0, NumberScript::Kanji);
    add(u"十"_s, 10, NumberScript::Kanji);
    for (int v = 1; v <= 9; ++v)
        add(u"十"_s + kanjiDigits[v], 10 + v, NumberScript::Kanji);
    add(u"二十"_s, 20, NumberScript::Kanji);

    // In both kana lists the index is the digit's value, and addTens relies on it through
    // names[k], so the order must stay.
    const QStringList hiragana{u"ぜろ"_s, u"いち"_s, u"に"_s,   u"さん"_s, u"よん"_s,
                               u"ご"_s,   u"ろく"_s, u"なな"_s, u"はち"_s, u"きゅう"_s};
    const QStringList katakana{u"ゼロ"_s, u"イチ"_s, u"ニ"_s,   u"サン"_s, u"ヨン"_s,
                               u"ゴ"_s,   u"ロク"_s, u"ナナ"_s, u"ハチ"_s, u"キュウ"_s};
    const QHash<int, QStringList> hiraganaAlternates{
        {0, {u"れい"_s}}, {4, {u"し"_s}}, {7, {u"しち"_s}}, {9, {u"く"_s}}};
    const QHash<int, QStringList> katakanaAlternates{
        {0, {u"レイ"_s}}, {4, {u"シ"_s}}, {7, {u"シチ"_s}}, {9, {u"ク"_s}}};
    for (int d = 0; d <= 9; ++d) {
        add(hiragana[d], d, NumberScript::Hiragana);
        for (const QString& alt : hiraganaAlternates.value(d))
            add(alt, d, NumberScript::Hiragana);
        add(katakana[d], d, NumberScript::Katakana);
        for (const QString& alt : katakanaAlternates.value(d))
            add(alt, d, NumberScript::Katakana);
    }
    // Adds 10 to 19. With k = 4, じゅう gives じゅうよん from the name and じゅうし from the alternate, both
    // 14. Zero is skipped because the bare tens word already stands for 10.
    const auto addTens = [&](const QString& tens, const QStringList& names, const QHash<int, QStringList>& alternates,
                             NumberScript script) {
        add(tens, 10, script);
        for (int k = 1; k <= 9; ++k) {
            add(tens + names[k], 10 + k, script);
            for (const QString& alt : alternates.value(k))
                add(tens + alt, 10 + k, script);
        }
    };
    addTens(u"じゅう"_s, hiragana, hiraganaAlternates, NumberScript::Hiragana);
    addTens(u"ジュウ"_s, katakana, katakanaAlternates, NumberScript::Katakana);
    add(u"にじゅう"_s, 20, NumberScript::Hiragana);
    add(u"ニジュウ"_s, 20, NumberScript::Katakana);

    // Longest form first, since readNumber takes the first match: 十二 must be tried before 十, or it
    // would read as 10 with 二 left over.
    std::stable_sort(out.begin(), out.end(),
                     [](const NumberToken& a, const NumberToken& b) { return a.chars.size() > b.chars.size(); });
    return out;
}

Tables buildTables()
{
    Tables t;
    t.numberTokens = buildNumberTokens();
    for (const QString& c : {u"丸数字"_s, u"マル数字"_s, u"マルスウジ"_s})
        t.cues.push_back({text::characters(c), CueKind::Circled});
    for (const QString& c : {u"ローマ数字"_s, u"ローマすうじ"_s, u"ろーま数字"_s, u"ろーますうじ"_s, u"ロマスージ"_s})
        t.cues.push_back({text::characters(c), CueKind::Roman});
    std::stable_sort(t.cues.begin(), t.cues.end(),
                     [](const Cue& a, const Cue& b) { return a.chars.size() > b.chars.size(); });
    t.circledPrefixes = {
        {text::characters(u"まる"_s), false, NumberScript::Hiragana},
        {text::characters(u"マル"_s), true, NumberScript::Katakana},
        {text::characters(u"丸"_s), true, NumberScript::Kanji},
    };
    for (const QString& c : {u"の"_s, u"は"_s, u"が"_s, u"を"_s, u"に"_s, u"へ"_s, u"と"_s, u"で"_s, u"も"_s, u"や"_s,
                             u"か"_s, u"！"_s, u"!"_s,  u"？"_s, u"?"_s,  u"："_s, u":"_s,  u"；"_s, u";"_s,  u"）"_s,
                             u")"_s,  u"」"_s, u"』"_s, u"】"_s, u"〉"_s, u"》"_s, u"”"_s, u"’"_s})
        t.safeFollowers.insert(c);
    // The scans look up a single code unit, so a cue or prefix must be non-empty and its first
    // character must fit in one unit.
    for (const Cue& c : t.cues)
        t.triggerFirstCharacters.insert(c.chars.front().front().unicode());
    for (const CircledPrefix& p : t.circledPrefixes)
        t.triggerFirstCharacters.insert(p.chars.front().front().unicode());
    return t;
}

// The local static is built once, on the first call, and C++ makes that initialization
// thread-safe. Pointers into it, such as the one circledPrefixAt returns, stay valid because the
// tables do not change later.
const Tables& tables()
{
    static const Tables instance = buildTables();
    return instance;
}

struct ReadNumber {
    int value;
    qsizetype end;
    NumberScript script;
};

// Reads the longest known form that starts at this position. Values stop at 20, so 二十一 reads as 20
// with end pointing at 一; callers read again at end to notice such a leftover and refuse the
// number.
std::optional<ReadNumber> readNumber(const QStringList& text, qsizetype at)
{
    if (at >= text.size())
        return std::nullopt;
    for (const NumberToken& token : tables().numberTokens) {
        if (hasAt(text, at, token.chars))
            return ReadNumber{token.value, at + token.chars.size(), token.script};
    }
    return std::nullopt;
}

// Line breaks are not skipped, so a cue and its number must stand on the same line.
qsizetype skipSpaces(const QStringList& text, qsizetype from)
{
    qsizetype p = from;
    while (p < text.size()
           && (isExactly(text.at(p), u' ') || isExactly(text.at(p), u'\u3000') || isExactly(text.at(p), u'\t')))
        ++p;
    return p;
}

// Line breaks count as well, so markers dictated one per line still form a run.
bool isRunSeparator(const QString& c)
{
    return JapaneseScript::isSoftSeparator(c) || isExactly(c, u'\n') || isExactly(c, u'\r');
}

const CircledPrefix* circledPrefixAt(const QStringList& text, qsizetype at)
{
    for (const CircledPrefix& p : tables().circledPrefixes) {
        if (hasAt(text, at, p.chars))
            return &p;
    }
    return nullptr;
}

// 点 is a comma when a prefix and a number follow it: in まるいち点まるに the 点 at index 4 is followed by
// まる and に. Elsewhere it stays an ordinary character, such as a counter.
bool isSpokenComma(const QStringList& text, qsizetype at)
{
    if (at >= text.size() || !isExactly(text.at(at), u'点'))
        return false;
    const qsizetype p = skipSpaces(text, at + 1);
    const CircledPrefix* prefix = circledPrefixAt(text, p);
    return prefix && readNumber(text, p + prefix->chars.size()).has_value();
}

// Tells whether the spoken number stops here instead of running into a word, as 三 does in 丸数字の三番.
// Another prefix is a valid ending too, which lets まるいちまるに be read as two markers.
bool endsSafely(const QStringList& text, qsizetype at)
{
    if (at >= text.size())
        return true;
    const QString& c = text.at(at);
    return isRunSeparator(c) || JapaneseScript::isPeriod(c) || tables().safeFollowers.contains(c)
        || isSpokenComma(text, at) || circledPrefixAt(text, at) != nullptr;
}

// Zero sits apart at U+24EA, while 1 to 20 are contiguous from U+2460, so 20 gives U+2473.
std::optional<QString> circledCharacter(int n)
{
    if (n == 0)
        return QString(QChar(char16_t(0x24EA)));
    if (n >= 1 && n <= 20)
        return QString(QChar(char16_t(0x2460 + n - 1)));
    return std::nullopt;
}

// Covers 1 to 12, U+2160 to U+216B. For 0 or 13 there is no result, and cueConversion then leaves
// the phrase as spoken.
std::optional<QString> romanCharacter(int n)
{
    if (n >= 1 && n <= 12)
        return QString(QChar(char16_t(0x2160 + n - 1)));
    return std::nullopt;
}

// --- Cue pass ---

struct CueResult {
    QString character;
    qsizetype end;
};

// Reads the cue, an optional の and the number in order from i, with spaces allowed in between. If
// a step fails it returns nothing, and applyCues copies the character at i and moves on by one.
std::optional<CueResult> cueConversion(const QStringList& text, qsizetype i)
{
    const Cue* cue = nullptr;
    for (const Cue& c : tables().cues) {
        if (hasAt(text, i, c.chars)) {
            cue = &c;
            break;
        }
    }
    if (!cue)
        return std::nullopt;
    qsizetype p = skipSpaces(text, i + cue->chars.size());
    if (p < text.size() && isExactly(text.at(p), u'の'))
        p = skipSpaces(text, p + 1);
    const std::optional<ReadNumber> n = readNumber(text, p);
    // A number directly behind the first means the value was not read whole. Without this check
    // 丸数字の二十一 would become ⑳一 wherever the ending check is waived.
    if (!n || readNumber(text, n->end))
        return std::nullopt;
    // After 第 a counter may follow the number, so the ending check is waived: 第ローマ数字の三章 becomes
    // 第Ⅲ章.
    const bool afterDai = i > 0 && isExactly(text.at(i - 1), u'第');
    if (!afterDai && !endsSafely(text, n->end))
        return std::nullopt;
    const std::optional<QString> c =
        cue->kind == CueKind::Roman ? romanCharacter(n->value) : circledCharacter(n->value);
    if (!c)
        return std::nullopt;
    return CueResult{*c, n->end};
}

QStringList applyCues(const QStringList& text)
{
    QStringList out;
    out.reserve(text.size());
    qsizetype i = 0;
    const QSet<char16_t>& first = tables().triggerFirstCharacters;
    while (i < text.size()) {
        const bool mayMatch = text.at(i).size() == 1 && first.contains(text.at(i).front().unicode());
        if (const std::optional<CueResult> r = mayMatch ? cueConversion(text, i) : std::nullopt) {
            out.append(r->character);
            i = r->end;
        } else {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

// --- Run pass ---

struct RunToken {
    qsizetype start;
    qsizetype end;
    int value;
};

std::optional<RunToken> circledToken(const QStringList& text, qsizetype i, bool ignoringLeftGuard)
{
    const CircledPrefix* prefix = circledPrefixAt(text, i);
    if (!prefix)
        return std::nullopt;
    // In 丸一丸二 the second 丸 follows 一, which shares its script. The caller waives the guard there
    // because the previous marker ended exactly at i.
    if (prefix->guardsLeft && i > 0 && !ignoringLeftGuard
        && JapaneseScript::shareScript(text.at(i - 1), prefix->chars.front()))
        return std::nullopt;
    const std::optional<ReadNumber> n = readNumber(text, i + prefix->chars.size());
    if (!n || readNumber(text, n->end))
        return std::nullopt;
    // A kana number must match the script of its prefix: まるいち passes, まるイチ and 丸いち do not. Digits
    // and kanji numbers go with any prefix.
    if ((n->script == NumberScript::Hiragana || n->script == NumberScript::Katakana) && n->script != prefix->script)
        return std::nullopt;
    // Testing circledCharacter here is what lets applyCircledRuns dereference its result for each
    // token without a check.
    if (!endsSafely(text, n->end) || !circledCharacter(n->value))
        return std::nullopt;
    return RunToken{i, n->end, n->value};
}

// An empty gap qualifies, so touching markers belong together. Any character that is neither a
// separator nor a spoken comma breaks the run.
bool isRunGap(const QStringList& text, qsizetype from, qsizetype to)
{
    if (to < from)
        return false;
    for (qsizetype k = from; k < to; ++k) {
        if (!isRunSeparator(text.at(k)) && !isSpokenComma(text, k))
            return false;
    }
    return true;
}

// Drops the last marker while 点 follows it, since 点 with no marker of the same run behind it is
// not a list comma. Each removal exposes the marker before, which may be followed by 点 too, so the
// run can end up empty.
void trimTrailingCounter(std::vector<RunToken>& run, const QStringList& text)
{
    while (!run.empty()) {
        const qsizetype p = skipSpaces(text, run.back().end);
        if (p >= text.size() || !isExactly(text.at(p), u'点'))
            return;
        run.pop_back();
    }
}

QStringList applyCircledRuns(const QStringList& text)
{
    std::vector<RunToken> tokens;
    std::optional<qsizetype> lastEnd;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool firstCharMayMatch = text.at(i).size() == 1
            && tables().triggerFirstCharacters.contains(text.at(i).front().unicode());
        std::optional<RunToken> token;
        if (firstCharMayMatch)
            token = circledToken(text, i, lastEnd && *lastEnd == i);
        if (token) {
            tokens.push_back(*token);
            lastEnd = token->end;
            i = token->end;
        } else {
            ++i;
        }
    }
    if (tokens.size() < 2)
        return text;

    std::vector<std::vector<RunToken>> runs;
    std::vector<RunToken> current;
    for (const RunToken& token : tokens) {
        // A marker that repeats the previous value starts a new run, so まるいち、まるいち stays as words.
        // Values need not rise: 3 followed by 1 is still a run.
        if (!current.empty() && isRunGap(text, current.back().end, token.start) && token.value != current.back().value) {
            current.push_back(token);
        } else {
            if (!current.empty())
                runs.push_back(std::move(current));
            current = {token};
        }
    }
    if (!current.empty())
        runs.push_back(std::move(current));

    QStringList out;
    out.reserve(text.size());
    // Index up to which text has already gone into out. Runs are in text order and do not overlap,
    // so it moves forward, and a skipped run is carried over by the next mid call.
    qsizetype copied = 0;
    for (std::vector<RunToken>& run : runs) {
        trimTrailingCounter(run, text);
        if (run.size() < 2)
            continue;
        out.append(text.mid(copied, run.front().start - copied));
        out.append(*circledCharacter(run.front().value));
        for (size_t k = 1; k < run.size(); ++k) {
            const qsizetype gapStart = run[k - 1].end;
            const qsizetype gapEnd = run[k].start;
            // A 点 in the gap becomes 、 unless the gap already has a comma, so まるいち点まるに and
            // まるいち、点まるに both give ①、②.
            bool gapHasComma = false;
            for (qsizetype g = gapStart; g < gapEnd; ++g)
                gapHasComma = gapHasComma || JapaneseScript::isCommaLike(text.at(g));
            for (qsizetype g = gapStart; g < gapEnd; ++g) {
                if (isExactly(text.at(g), u'点')) {
                    if (!gapHasComma)
                        out.append(u"、"_s);
                } else {
                    out.append(text.at(g));
                }
            }
            out.append(*circledCharacter(run[k].value));
        }
        copied = run.back().end;
    }
    out.append(text.mid(copied));
    return out;
}

QString applyCanonical(const QString& input)
{
    const QSet<char16_t>& first = tables().triggerFirstCharacters;
    if (std::none_of(input.begin(), input.end(), [&](QChar c) { return first.contains(c.unicode()); }))
        return input;
    return textstage::joined(applyCircledRuns(applyCues(textstage::characters(input))));
}

} // namespace

QString apply(const QString& text)
{
    if (text.isEmpty())
        return text;
    return textstage::onCanonicalForm(text, applyCanonical);
}

} // namespace veskaro::SpokenNumbers
