// SPDX-License-Identifier: MIT
#include "core/text/spoken_symbols.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QHash>
#include <QSet>

#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::SpokenSymbols {
namespace {

using JapaneseScript::isPeriod;
using JapaneseScript::isSoftSeparator;
using JapaneseScript::shareScript;
using textstage::CharacterBuffer;
using textstage::hasAt;

// Replaces spoken names of brackets and symbols with the characters themselves. apply passes
// non-empty text to applyCanonical, which returns it as is when no character in it could start a
// known word. Otherwise applyPairs couples opening and closing phrases and puts brackets in their
// place, and applyEntries then walks the result and replaces symbol names. Both passes look
// candidates up by first character and take the first match, so they depend on the longest-first
// lists that buildTables sorts before indexByFirstCharacter points into them. The text around a
// word decides whether it converts or stays.
struct Entry {
    QString word;
    QString symbol;
    // Each guard refuses the word when its neighbour on that side shares its script, which
    // suggests that it is part of a longer word.
    bool guardLeft;
    bool guardRight;
    // Requires a number on at least one side, so 3プラス5 converts while プラス in ordinary prose stays.
    bool needsNumber;
    // The two period flags let the symbol swallow a period next to it: すごい。びっくりマーク。 becomes すごい！.
    bool eatsPrecedingPeriod;
    bool eatsFollowingPeriod;
    // Stricter than the guards: on both sides there must be a separator, a period or an end of the
    // text.
    bool requiresDelimiter;
};

struct SizedEntry {
    QStringList word;
    // Points into Tables::entries. That vector must not grow once this is set, and a copied Tables
    // would still point into the old one.
    const Entry* entry;
};

struct Pair {
    QStringList words;
    QString openSymbol;
    QString closeSymbol;
};

struct PairToken {
    QStringList word;
    bool isOpen;
    // Index into Tables::pairs, the same for the opening and closing words of one kind of bracket.
    int pair;
};

struct Tables {
    std::vector<Entry> entries;
    std::vector<SizedEntry> entriesByLength;
    std::vector<Pair> pairs;
    std::vector<PairToken> pairTokens;
    // Characters that change the meaning of an opening word right after them: 角かっこ names another
    // bracket and must not become （.
    QSet<QString> openLeftBlockers;
    std::vector<QStringList> kanjiOpenBlockerTokens;
    std::vector<QStringList> openBlockerTokens;
    std::vector<QStringList> closeBlockerTokens;
    std::vector<QStringList> emojiTriggers;
    QSet<QString> kanjiNumbers;
    QSet<char16_t> firstCharacters;
    // The candidates by their first character, each list in trial order.
    QHash<char16_t, std::vector<const PairToken*>> pairTokensByFirst;
    QHash<char16_t, std::vector<const SizedEntry*>> entriesByFirst;
    QString closeEnding; // "閉じる"
};

Tables buildTables()
{
    Tables t;
    // word, symbol, guardLeft, guardRight, needsNumber, eatsPrecedingPeriod, eatsFollowingPeriod, requiresDelimiter
    t.entries = {
        {u"びっくりマーク"_s, u"！"_s, false, true, false, true, true, false},
        {u"ビックリマーク"_s, u"！"_s, false, true, false, true, true, false},
        {u"びっくりまーく"_s, u"！"_s, false, true, false, true, true, false},
        {u"クエスチョンマーク"_s, u"？"_s, false, true, false, true, true, false},
        {u"くえすちょんまーく"_s, u"？"_s, false, true, false, true, true, false},
        {u"はてなマーク"_s, u"？"_s, false, true, false, true, true, false},
        {u"なかぐろ"_s, u"・"_s, false, true, false, true, true, false},
        {u"ナカグロ"_s, u"・"_s, false, true, false, true, true, false},
        {u"中黒"_s, u"・"_s, true, true, false, true, true, true},
        {u"な神黒"_s, u"・"_s, false, false, false, true, true, false},
        {u"こめじるし"_s, u"※"_s, false, true, false, false, true, false},
        {u"コメジルシ"_s, u"※"_s, false, true, false, false, true, false},
        {u"米印"_s, u"※"_s, true, true, false, false, true, true},
        {u"米汁"_s, u"※"_s, true, false, false, false, true, false},
        {u"パーセント"_s, u"％"_s, true, false, true, false, false, false},
        {u"ぱーせんと"_s, u"％"_s, true, false, true, false, false, false},
        {u"プラス"_s, u"＋"_s, true, true, true, false, false, false},
        {u"ぷらす"_s, u"＋"_s, true, true, true, false, false, false},
        {u"イコール"_s, u"＝"_s, true, true, true, false, false, false},
        {u"いこーる"_s, u"＝"_s, true, true, true, false, false, false},
        {u"スラッシュ"_s, u"/"_s, true, true, true, false, false, false},
        {u"すらっしゅ"_s, u"/"_s, true, true, true, false, false, false},
    };
    for (const Entry& e : t.entries)
        t.entriesByLength.push_back({text::characters(e.word), &e});
    // entriesByFirst takes over this order, so where one name begins another, the longer one is
    // tried first.
    std::stable_sort(t.entriesByLength.begin(), t.entriesByLength.end(),
                     [](const SizedEntry& a, const SizedEntry& b) { return a.word.size() > b.word.size(); });

    t.pairs = {
        {{u"かぎかっこ"_s, u"カギカッコ"_s, u"かぎ括弧"_s, u"鍵括弧"_s, u"鉤括弧"_s, u"鍵弧"_s}, u"「"_s, u"」"_s},
        {{u"まるかっこ"_s, u"マルカッコ"_s, u"丸かっこ"_s, u"丸カッコ"_s, u"丸括弧"_s, u"かっこ"_s, u"カッコ"_s,
          u"括弧"_s},
         u"（"_s,
         u"）"_s},
    };
    const QStringList endings{u"とじ"_s, u"トジ"_s, u"閉じ"_s, u"閉じる"_s};
    for (int index = 0; index < int(t.pairs.size()); ++index) {
        for (const QString& w : t.pairs[index].words)
            t.pairTokens.push_back({text::characters(w), true, index});
        // Closing phrases are each word plus each ending, so かぎかっこ also yields かぎかっこ閉じる. A word
        // added to a pair gets its closing phrases from here.
        for (const QString& w : t.pairs[index].words) {
            for (const QString& ending : endings)
                t.pairTokens.push_back({text::characters(w + ending), false, index});
        }
    }
    // Longest first, because an opening word begins its own closing phrases: かぎかっことじ must be tried
    // before かぎかっこ, or a close would be taken for another open. In the same way 閉じる has to come
    // before 閉じ.
    std::stable_sort(t.pairTokens.begin(), t.pairTokens.end(),
                     [](const PairToken& a, const PairToken& b) { return a.word.size() > b.word.size(); });

    for (const QString& c : {u"角"_s, u"波"_s, u"山"_s, u"亀"_s, u"大"_s, u"小"_s, u"二"_s, u"重"_s})
        t.openLeftBlockers.insert(c);
    t.kanjiOpenBlockerTokens = textstage::characterWords({u"内"_s, u"外"_s, u"中"_s, u"書"_s, u"付"_s, u"つき"_s, u"込"_s, u"無"_s,
                                          u"なし"_s, u"あり"_s, u"有"_s, u"表記"_s, u"記号"_s, u"部分"_s, u"部"_s,
                                          u"記"_s, u"開き"_s, u"開く"_s, u"開け"_s});
    t.openBlockerTokens = textstage::characterWords({u"いい"_s, u"良"_s, u"悪"_s, u"よく"_s, u"よさ"_s, u"わる"_s, u"つけ"_s,
                                     u"つく"_s, u"つい"_s, u"を"_s, u"は"_s, u"が"_s, u"に"_s, u"の"_s, u"と"_s,
                                     u"も"_s, u"で"_s, u"や"_s, u"へ"_s, u"開き"_s, u"開く"_s, u"開け"_s, u"開い"_s,
                                     u"開か"_s, u"ひらき"_s, u"ヒラキ"_s});
    t.closeBlockerTokens = textstage::characterWords({u"の"_s, u"を"_s, u"も"_s, u"と"_s, u"が"_s, u"は"_s, u"に"_s, u"へ"_s,
                                      u"や"_s, u"から"_s, u"まで"_s, u"より"_s});
    t.emojiTriggers = textstage::characterWords({u"絵文字"_s, u"えもじ"_s});
    for (const QString& c : {u"〇"_s, u"零"_s, u"一"_s, u"二"_s, u"三"_s, u"四"_s, u"五"_s, u"六"_s, u"七"_s,
                             u"八"_s, u"九"_s, u"十"_s, u"百"_s, u"千"_s, u"万"_s, u"億"_s, u"兆"_s})
        t.kanjiNumbers.insert(c);
    // Every word starts with a BMP character, so the shortcut can test code units.
    for (const PairToken& token : t.pairTokens)
        t.firstCharacters.insert(token.word.front().front().unicode());
    for (const SizedEntry& e : t.entriesByLength)
        t.firstCharacters.insert(e.word.front().front().unicode());
    t.closeEnding = u"閉じる"_s;
    return t;
}

// Has to run after sorting: the lists inherit the order of the vectors, and the pointers refer to
// fixed elements that a later sort or push_back would change or invalidate.
void indexByFirstCharacter(Tables& t)
{
    for (const PairToken& token : t.pairTokens)
        t.pairTokensByFirst[token.word.front().front().unicode()].push_back(&token);
    for (const SizedEntry& e : t.entriesByLength)
        t.entriesByFirst[e.word.front().front().unicode()].push_back(&e);
}

const Tables& tables()
{
    // Returning t may move it, but a moved std::vector hands over its storage, so the pointers to
    // its elements stay valid.
    static const Tables instance = [] {
        Tables t = buildTables();
        indexByFirstCharacter(t); // after the tables stopped moving
        return t;
    }();
    return instance;
}

// A template because the bracket pass works on a QStringList and the name pass on a
// CharacterBuffer.
template <class Text>
bool beginsWithAny(const Text& text, qsizetype at, const std::vector<QStringList>& words)
{
    return std::any_of(words.begin(), words.end(), [&](const QStringList& w) { return hasAt(text, at, w); });
}

// --- Bracket pass ---

bool isUsableOpen(const QStringList& text, qsizetype end, const QStringList& word)
{
    const Tables& t = tables();
    if (end >= text.size())
        return true;
    const QString& last = word.back();
    // After a word ending in kanji the script test would also refuse quoted text that starts with
    // kanji, so a list decides instead: 括弧重要 may open, 括弧内 may not. Other words use the script
    // test, which refuses かっこいい.
    if (JapaneseScript::kind(last) == JapaneseScript::Kind::Kanji) {
        if (beginsWithAny(text, end, t.kanjiOpenBlockerTokens))
            return false;
    } else if (shareScript(text.at(end), last)) {
        return false;
    }
    // Catches what the tests above let through, such as 括弧を or かっこ良い.
    return !beginsWithAny(text, end, t.openBlockerTokens);
}

bool isUsableClose(const QStringList& text, qsizetype end, const QStringList& word)
{
    const Tables& t = tables();
    // 閉じる can also be a plain verb in a sentence, so this ending alone is checked against what
    // follows: 括弧閉じるの is refused. The other endings are accepted in any context.
    if (!word.join(QString()).endsWith(t.closeEnding))
        return true;
    if (end >= text.size())
        return true;
    return !beginsWithAny(text, end, t.closeBlockerTokens);
}

struct Token {
    qsizetype start;
    qsizetype end;
    bool isOpen;
    int pair;
};

struct Replacement {
    qsizetype start;
    qsizetype end;
    QString symbol;
};

// Collects the accepted words from left to right, couples each close with the latest open, then
// rebuilds the text from the replacements. Brackets do not nest, as one opening at most is
// pending, and words without a partner stay as spoken.
QStringList applyPairs(const QStringList& text)
{
    const Tables& t = tables();
    const qsizetype length = text.size();
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < length) {
        const PairToken* candidate = nullptr;
        if (text.at(i).size() == 1) {
            const auto found = t.pairTokensByFirst.constFind(text.at(i).front().unicode());
            if (found != t.pairTokensByFirst.cend()) {
                for (const PairToken* token : *found) {
                    if (hasAt(text, i, token->word)) {
                        candidate = token;
                        break;
                    }
                }
            }
        }
        if (!candidate) {
            ++i;
            continue;
        }
        const qsizetype end = i + candidate->word.size();
        bool accepted;
        if (candidate->isOpen) {
            accepted = !(i > 0 && t.openLeftBlockers.contains(text.at(i - 1)))
                && isUsableOpen(text, end, candidate->word);
        } else {
            accepted = isUsableClose(text, end, candidate->word);
        }
        if (accepted)
            tokens.push_back({i, end, candidate->isOpen, candidate->pair});
        // Skips the whole word even when it was refused. Otherwise 大かぎかっこ, refused because of 大,
        // would be scanned again from its かっこ and could open a round bracket.
        i = end;
    }
    if (tokens.empty())
        return text;

    const auto isLineBreak = [](const QString& c) { return JapaneseScript::isLineBreak(c); };
    std::vector<Replacement> replacements;
    std::optional<Token> pending;
    for (const Token& token : tokens) {
        if (token.isOpen) {
            // A newer opening replaces one that is still waiting.
            pending = token;
            continue;
        }
        if (!pending)
            continue;
        // The opening word chooses both symbols, so かぎかっこ closed by かっことじ still gives 「 and 」.
        const Pair& pair = t.pairs[size_t(pending->pair)];
        qsizetype openEnd = pending->end;
        // Swallows separators and periods after the opening word but stops at the closing word.
        // With nothing else in between, openEnd equals token.start and the two symbols touch.
        while (openEnd < token.start && (isSoftSeparator(text.at(openEnd)) || isPeriod(text.at(openEnd))))
            ++openEnd;
        qsizetype closeStart = token.start;
        qsizetype closeEnd = token.end;
        if (openEnd < token.start) {
            while (closeStart > openEnd && isSoftSeparator(text.at(closeStart - 1)))
                --closeStart;
            // When the quoted text ends in a period and another one follows the closing word at
            // the end of the text, the outer one is dropped: 鍵括弧了解。鍵括弧閉じ。 becomes 「了解。」. If more
            // text follows, both stay.
            if (closeStart > openEnd && isPeriod(text.at(closeStart - 1)) && closeEnd < length
                && isPeriod(text.at(closeEnd))) {
                bool onlyTrailing = true;
                for (qsizetype k = closeEnd + 1; k < length; ++k) {
                    if (!isSoftSeparator(text.at(k)) && !isLineBreak(text.at(k))) {
                        onlyTrailing = false;
                        break;
                    }
                }
                if (onlyTrailing)
                    ++closeEnd;
            }
        }
        replacements.push_back({pending->start, openEnd, pair.openSymbol});
        replacements.push_back({closeStart, closeEnd, pair.closeSymbol});
        pending.reset();
    }
    if (replacements.empty())
        return text;
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
    QStringList out;
    out.reserve(length);
    qsizetype copied = 0;
    // The list is sorted by descending start, so the reverse walk runs left to right. The ranges
    // do not overlap, which keeps each mid length from going negative.
    for (auto r = replacements.rbegin(); r != replacements.rend(); ++r) {
        out.append(text.mid(copied, r->start - copied));
        out.append(r->symbol);
        copied = r->end;
    }
    out.append(text.mid(copied));
    return out;
}

// --- Name pass ---

bool isDelimited(const CharacterBuffer& text, qsizetype at)
{
    // Positions outside the text count as delimiters, so the caller can pass start - 1 even when
    // start is 0.
    if (at < 0 || at >= text.size())
        return true;
    return isSoftSeparator(text.at(at)) || isPeriod(text.at(at));
}

// Keeps phrases such as はてなマークの絵文字 as words; the の is optional.
bool isFollowedByEmojiTrigger(const CharacterBuffer& text, qsizetype after)
{
    qsizetype p = after;
    if (p < text.size() && textstage::isExactly(text.at(p), u'の'))
        ++p;
    return beginsWithAny(text, p, tables().emojiTriggers);
}

bool isSpaceForNumbers(const QString& c)
{
    return textstage::isExactly(c, u' ') || textstage::isExactly(c, u'\u3000');
}

// Looks past spaces on either side of the word. One digit is enough, but a kanji number needs two
// characters in a row: 五十パーセント qualifies, 五パーセント does not.
bool hasAdjacentNumber(const CharacterBuffer& text, qsizetype start, qsizetype end)
{
    const QSet<QString>& kanji = tables().kanjiNumbers;
    qsizetype j = start - 1;
    while (j >= 0 && isSpaceForNumbers(text.at(j)))
        --j;
    if (j >= 0) {
        if (JapaneseScript::isDigit(text.at(j)))
            return true;
        if (kanji.contains(text.at(j)) && j >= 1 && kanji.contains(text.at(j - 1)))
            return true;
    }
    qsizetype k = end;
    while (k < text.size() && isSpaceForNumbers(text.at(k)))
        ++k;
    if (k >= text.size())
        return false;
    if (JapaneseScript::isDigit(text.at(k)))
        return true;
    return kanji.contains(text.at(k)) && k + 1 < text.size() && kanji.contains(text.at(k + 1));
}

struct Conversion {
    qsizetype start;
    qsizetype end;
};

// Returns the range to replace, which can be wider than the word itself, or nothing when a
// condition of the entry fails. The text is not changed here.
std::optional<Conversion> conversion(const CharacterBuffer& text, qsizetype start, qsizetype end,
                                     const SizedEntry& sized)
{
    const Entry& entry = *sized.entry;
    const qsizetype length = text.size();
    if (isFollowedByEmojiTrigger(text, end))
        return std::nullopt;
    if (entry.guardLeft && start > 0 && shareScript(text.at(start - 1), sized.word.front()))
        return std::nullopt;
    if (entry.guardRight && end < length && shareScript(text.at(end), sized.word.back()))
        return std::nullopt;
    if (entry.requiresDelimiter && !(isDelimited(text, start - 1) && isDelimited(text, end)))
        return std::nullopt;
    if (entry.needsNumber && !hasAdjacentNumber(text, start, end))
        return std::nullopt;

    // Widens the range over separators on both sides, and over periods where the entry's flag for
    // that side allows it.
    qsizetype left = start;
    while (left > 0
           && (isSoftSeparator(text.at(left - 1)) || (isPeriod(text.at(left - 1)) && entry.eatsPrecedingPeriod)))
        --left;
    qsizetype right = end;
    while (right < length
           && (isSoftSeparator(text.at(right)) || (isPeriod(text.at(right)) && entry.eatsFollowingPeriod)))
        ++right;
    // When just separators and periods remain, the symbol takes them all, whatever
    // eatsFollowingPeriod says. For 50パーセント。 the length is 8 and right moves from 7 to 8, giving
    // 50％.
    if (right < length) {
        bool restIsPunctuation = true;
        for (qsizetype k = right; k < length; ++k) {
            if (!isSoftSeparator(text.at(k)) && !isPeriod(text.at(k))) {
                restIsPunctuation = false;
                break;
            }
        }
        if (restIsPunctuation)
            right = length;
    }
    return Conversion{left, right};
}

QString applyEntries(QStringList characters)
{
    const Tables& t = tables();
    // Conversions edit this buffer in place, so its size can change and the loop has to read it
    // again on each pass.
    CharacterBuffer text(std::move(characters));
    qsizetype i = 0;
    while (i < text.size()) {
        const SizedEntry* match = nullptr;
        if (text.at(i).size() == 1) {
            const auto found = t.entriesByFirst.constFind(text.at(i).front().unicode());
            if (found != t.entriesByFirst.cend()) {
                for (const SizedEntry* e : *found) {
                    if (hasAt(text, i, e->word)) {
                        match = e;
                        break;
                    }
                }
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        const qsizetype end = i + match->word.size();
        const std::optional<Conversion> c = conversion(text, i, end, *match);
        if (!c) {
            // A refused name is skipped whole, so no shorter name is looked for inside it.
            i = end;
            continue;
        }
        text.replace(c->start, c->end, match->entry->symbol);
        // Each symbol in the table is one character, so this is the position right after it. It
        // counts from c->start and not from i, because the range may begin further left.
        i = c->start + 1;
    }
    return text.joined();
}

QString applyCanonical(const QString& input)
{
    const QSet<char16_t>& first = tables().firstCharacters;
    // Comparing code units can let through text without a match but cannot miss one, as
    // firstCharacters holds the start of every word of both passes.
    const bool mayMatch = std::any_of(input.begin(), input.end(), [&](QChar c) { return first.contains(c.unicode()); });
    if (!mayMatch)
        return input;
    return applyEntries(applyPairs(textstage::characters(input)));
}

} // namespace

QString apply(const QString& text)
{
    if (text.isEmpty())
        return text;
    return textstage::onCanonicalForm(text, applyCanonical);
}

} // namespace veskaro::SpokenSymbols
