// SPDX-License-Identifier: MIT
#include "core/text/emoji_palette_trigger.h"

#include <algorithm>
#include <vector>

#include "core/kit/text.h"
#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::EmojiPaletteTrigger {
namespace {

using textstage::endsAt;
using textstage::isExactly;

// Finds a request for the emoji list at the end of a dictation by walking an exclusive end index
// leftwards over the characters. Closing punctuation, request verbs and a particle are dropped if
// present, but a list word and an emoji word must both follow or there is no request. A category
// name is then sought directly before the emoji word. The search runs on the NFC form, and split
// maps the part that stays back to the caller's characters. The word tables are built once and
// shared by later calls.
struct NamedCategory {
    QStringList name;
    QString id;
};

struct Tables {
    std::vector<QStringList> emojiWords;
    std::vector<QStringList> listWords;
    std::vector<QStringList> tails;
    std::vector<QStringList> particles;
    std::vector<NamedCategory> spokenNamesByLength;
};

Tables buildTables()
{
    Tables t;
    t.emojiWords = textstage::characterWords({u"絵文字"_s, u"えもじ"_s, u"エモジ"_s});
    t.listWords = textstage::characterWords({u"一覧表"_s, u"一覧"_s, u"いちらん"_s, u"リスト"_s, u"りすと"_s});
    // The first match in the list is taken, so して stands last: tried ahead of 出して it would leave 出
    // behind, and the list word before it would no longer be at the end.
    t.tails = textstage::characterWords({u"ください"_s, u"下さい"_s, u"お願いします"_s, u"お願い"_s, u"おねがいします"_s,
                     u"おねがい"_s, u"出して"_s, u"だして"_s, u"出す"_s, u"だす"_s, u"開いて"_s, u"ひらいて"_s,
                     u"開く"_s, u"ひらく"_s, u"見せて"_s, u"みせて"_s, u"見せる"_s, u"みせる"_s, u"表示して"_s,
                     u"表示"_s, u"ちょうだい"_s, u"頂戴"_s, u"欲しい"_s, u"ほしい"_s, u"です"_s, u"して"_s});
    t.particles = textstage::characterWords({u"を"_s, u"が"_s, u"も"_s});
    for (const EmojiPalette::Category& c : EmojiPalette::categories()) {
        for (const QString& name : c.spokenNames)
            t.spokenNamesByLength.push_back({text::characters(name), c.id});
    }
    for (const QString& name : EmojiPalette::recentSpokenNames())
        t.spokenNamesByLength.push_back({text::characters(name), EmojiPalette::recentCategoryID()});
    // Longest names first, so a name that ends in a shorter name is tried before it. Names of
    // equal length keep catalogue order, with the recent names after the others.
    std::stable_sort(t.spokenNamesByLength.begin(), t.spokenNamesByLength.end(),
                     [](const NamedCategory& a, const NamedCategory& b) { return a.name.size() > b.name.size(); });
    return t;
}

const Tables& tables()
{
    static const Tables instance = buildTables();
    return instance;
}

// Wider than isHeadSeparator: line breaks, ！ and ？ are dropped after a request but kept when they
// close the text before it.
bool isTrailing(const QString& c)
{
    static const char16_t set[] = {u'。', u'、', u'，', u'．', u',', u'.', u' ', u'\u3000',
                                   u'\t', u'\n', u'!', u'！', u'?', u'？'};
    return std::any_of(std::begin(set), std::end(set), [&](char16_t m) { return isExactly(c, m); });
}

bool isHeadSeparator(const QString& c)
{
    return JapaneseScript::isSoftSeparator(c) || JapaneseScript::isPeriod(c);
}

template <class Predicate>
void dropTrailing(const QStringList& chars, qsizetype& end, Predicate inSet)
{
    while (end > 0 && inSet(chars.at(end - 1)))
        --end;
}

// Leaves end untouched when nothing matches, so callers may ignore the result for optional parts.
bool dropSuffix(const QStringList& chars, qsizetype& end, const std::vector<QStringList>& list)
{
    for (const QStringList& word : list) {
        if (word.size() <= end && endsAt(chars, end, word)) {
            end -= word.size();
            return true;
        }
    }
    return false;
}

std::optional<Split> splitCanonical(const QString& input)
{
    // Spares other dictations the character split. It repeats the entries of emojiWords: a word
    // added only there would never be reached.
    if (!input.contains(u"絵文字"_s) && !input.contains(u"えもじ"_s) && !input.contains(u"エモジ"_s))
        return std::nullopt;
    const Tables& t = tables();
    const QStringList chars = textstage::characters(input);
    const auto soft = [](const QString& c) { return JapaneseScript::isSoftSeparator(c); };
    qsizetype end = chars.size();
    // Each round removes punctuation and then one tail, so 見せてください。 loses 。, ください and 見せて in turn.
    // The round that finds no tail ends the loop.
    do {
        dropTrailing(chars, end, isTrailing);
    } while (dropSuffix(chars, end, t.tails));
    dropSuffix(chars, end, t.particles);
    dropTrailing(chars, end, soft);
    if (!dropSuffix(chars, end, t.listWords))
        return std::nullopt;
    dropTrailing(chars, end, soft);
    // Accepts 絵文字の一覧 as well as 絵文字一覧.
    if (end > 0 && isExactly(chars.at(end - 1), u'の'))
        --end;
    dropTrailing(chars, end, soft);
    if (!dropSuffix(chars, end, t.emojiWords))
        return std::nullopt;
    dropTrailing(chars, end, soft);
    const qsizetype index = end;

    // The first candidate keeps a の before the emoji word, for a name that itself ends in の; the
    // second leaves it out. In 動物の絵文字一覧 they are 3 and 2, and 動物 ends at 2.
    std::vector<qsizetype> candidateEnds{index};
    if (index >= 1 && isExactly(chars.at(index - 1), u'の'))
        candidateEnds.push_back(index - 1);

    std::optional<QString> categoryID;
    // Without a category the cut still falls before the の, so it goes with the request.
    qsizetype requestStart = candidateEnds.back();
    bool searchEnded = false;
    for (qsizetype c : candidateEnds) {
        for (const NamedCategory& named : t.spokenNamesByLength) {
            if (named.name.size() > c || !endsAt(chars, c, named.name))
                continue;
            const qsizetype start = c - named.name.size();
            // A name counts only at the start of the text or after a character of another script.
            // Otherwise requestStart keeps its default and the longer word stays in the text.
            if (start == 0 || !JapaneseScript::shareScript(chars.at(start - 1), named.name.front())) {
                categoryID = named.id;
                requestStart = start;
            }
            // A name that continues a word of its script (子猫, ラブラブ) ends
            // the search: the request names no category.
            searchEnded = true;
            break;
        }
        if (searchEnded)
            break;
    }
    // The separator that led into the request goes too: メモ、絵文字一覧 has requestStart 3 and is cut at
    // 2.
    qsizetype cut = requestStart;
    dropTrailing(chars, cut, isHeadSeparator);
    return Split{textstage::joined(chars.mid(0, cut)), EmojiPalette::Request{categoryID}};
}

} // namespace

std::optional<Split> split(const QString& text)
{
    const QString canonical = text::nfc(text);
    std::optional<Split> result = splitCanonical(canonical);
    // Normalising keeps the characters where they were: give back the
    // caller's own characters for the part that stays.
    if (result && canonical != text)
        result->text = textstage::joined(textstage::characters(text).mid(0, textstage::characterCount(result->text)));
    return result;
}

QString previewSuffix(const EmojiPalette::Request& request)
{
    if (const std::optional<QString> name = request.categoryName())
        return u"〔絵文字一覧: "_s + *name + u"〕"_s;
    return u"〔絵文字一覧〕"_s;
}

QString historyLabel(const EmojiPalette::Request& request)
{
    if (const std::optional<QString> name = request.categoryName())
        return u"絵文字一覧（"_s + *name + u"）"_s;
    return u"絵文字一覧"_s;
}

} // namespace veskaro::EmojiPaletteTrigger
