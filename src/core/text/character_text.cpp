// SPDX-License-Identifier: MIT
#include "core/text/character_text.h"

#include <algorithm>

#include <unicode/uchar.h>

namespace veskaro::textstage {
namespace {

// Whether a BMP code unit is a character of its own whatever stands around
// it: its grapheme cluster break property is Other or Control (a carriage
// return, which joins a following line feed, is not).
bool standsAlone(char16_t u)
{
    if (u >= 0x20 && u <= 0x7E)
        return true;
    if ((u >= 0x3000 && u <= 0x3029) || (u >= 0x3030 && u <= 0x3098) || (u >= 0x309B && u <= 0x30FF))
        return true; // kana and CJK punctuation, without the combining marks among them
    if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF))
        return true;
    if (u >= 0xFF01 && u <= 0xFF9D)
        return true; // full-width forms and half-width katakana before its voiced marks
    if (u == 0x0D || QChar::isSurrogate(u))
        return false;
    const auto gcb = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_LF;
}

bool isSimple(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return standsAlone(c.unicode()); });
}

} // namespace

QStringList characters(const QString& text)
{
    if (!isSimple(text))
        return text::characters(text);
    QStringList out;
    out.reserve(text.size());
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        out.append(QString::fromRawData(data + i, 1));
    return out;
}

std::vector<QStringList> characterWords(std::initializer_list<QString> words)
{
    std::vector<QStringList> out;
    out.reserve(words.size());
    for (const QString& w : words)
        out.push_back(text::characters(w));
    return out;
}

qsizetype characterCount(const QString& text)
{
    return isSimple(text) ? text.size() : text::characterCount(text);
}

QList<qsizetype> characterBoundaries(const QString& text)
{
    if (!isSimple(text))
        return text::characterBoundaries(text);
    QList<qsizetype> out(text.size() + 1);
    for (qsizetype i = 0; i <= text.size(); ++i)
        out[i] = i;
    return out;
}

} // namespace veskaro::textstage
