// SPDX-License-Identifier: MIT
#include "core/text/sentence_punctuation.h"

#include <algorithm>

#include "core/kit/text.h"
#include "core/text/character_text.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::SentencePunctuation {
namespace {

// Takes one closing full stop off a text that does not read as a sentence. The text is split into
// characters, its last one is removed, and the rest is checked for clause marks and predicate
// endings; either of them brings the original text back unchanged.
const std::vector<QStringList>& predicateSuffixes()
{
    static const std::vector<QStringList> suffixes = textstage::characterWords(
        {u"です"_s, u"でした"_s, u"でしょう"_s, u"でしょ"_s, u"ます"_s, u"ました"_s, u"ません"_s,
         u"ませんでした"_s, u"ましょう"_s, u"ましょ"_s, u"まして"_s, u"ませ"_s, u"である"_s, u"であった"_s,
         u"であります"_s, u"であり"_s, u"だった"_s, u"だろう"_s, u"だ"_s, u"ございます"_s, u"ございました"_s,
         u"ください"_s});
    return suffixes;
}

bool isClauseMark(const QString& c)
{
    static const char16_t marks[] = {u'。', u'．', u'！', u'？', u'!', u'?', u'、', u'，', u'\n'};
    return std::any_of(std::begin(marks), std::end(marks), [&](char16_t m) { return textstage::isExactly(c, m); });
}

QString trimCanonical(const QString& text)
{
    QStringList chars = textstage::characters(text);
    if (chars.isEmpty() || !(textstage::isExactly(chars.back(), u'。') || textstage::isExactly(chars.back(), u'．')))
        return text;
    // The stop goes before the checks: it is a clause mark itself, and the predicate endings have
    // to meet the new end of the text.
    chars.removeLast();
    if (chars.isEmpty())
        return text;
    // A doubled stop counts as well: 東京。。 still holds one 。 here and is returned as it came.
    if (std::any_of(chars.begin(), chars.end(), isClauseMark))
        return text;
    const auto& suffixes = predicateSuffixes();
    if (std::any_of(suffixes.begin(), suffixes.end(),
                    [&](const QStringList& s) { return textstage::endsAt(chars, chars.size(), s); }))
        return text;
    return textstage::joined(chars);
}

} // namespace

QString trimmingWordPeriod(const QString& text)
{
    return textstage::onCanonicalForm(text, trimCanonical);
}

} // namespace veskaro::SentencePunctuation
