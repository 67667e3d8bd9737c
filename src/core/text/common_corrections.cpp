// SPDX-License-Identifier: MIT
#include "core/text/common_corrections.h"

#include <optional>

#include <QSet>

#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/text/character_text.h"
#include "core/text/number_normalizer.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::CommonCorrections {
namespace {

using NumberNormalizer::hasKanjiNumber;
using NumberNormalizer::jpNumber;

// The quantity units, in the order they are tried.
const QStringList& quantityUnits()
{
    // A compound unit such as キログラム needs no entry of its own: 二十キログラム matches up to キロ and
    // becomes 20キロ, and グラム follows unchanged.
    static const QStringList units{
        u"パーセント"_s, u"ページ"_s, u"キロ"_s, u"グラム"_s, u"メートル"_s, u"リットル"_s, u"センチ"_s,
        u"ミリ"_s,       u"ドル"_s,   u"人前"_s, u"円"_s,     u"台"_s,       u"枚"_s,       u"冊"_s,
        u"件"_s,         u"点"_s,     u"回"_s,   u"名"_s,     u"歳"_s,       u"才"_s,       u"割"_s,
        u"本"_s,         u"位"_s,     u"杯"_s,   u"部"_s,     u"階"_s,       u"号"_s,       u"頭"_s,
        u"匹"_s,         u"軒"_s,     u"秒"_s,   u"％"_s,     u"%"_s};
    return units;
}

// A quantity that is one of these alone is usually part of a word (三人前).
const QSet<QString>& unsafeSoloNumber()
{
    static const QSet<QString> set{u"〇"_s, u"零"_s, u"一"_s, u"二"_s, u"三"_s, u"四"_s, u"五"_s,
                                   u"六"_s, u"七"_s, u"八"_s, u"九"_s, u"万"_s, u"億"_s, u"兆"_s};
    return set;
}

// After a lone 千 these make words (千歳, 千本), so 千 stays.
const QSet<QString>& senProperNounUnits()
{
    static const QSet<QString> set{u"歳"_s, u"才"_s, u"本"_s, u"枚"_s};
    return set;
}

// The number patterns accept one space, plain or ideographic, between runs of numerals. It has to
// go before the number is read, so that 十 五 is read as 十五.
QString withoutSpaces(QString s)
{
    s.remove(u' ');
    s.remove(u'\u3000');
    return s;
}

QString replaceEach(const Regex& pattern, const QString& text, const std::function<QString(const RegexMatch&)>& f)
{
    // When the replacement yields no result, the text comes back unchanged, so a failing pattern
    // costs a correction and never the dictation.
    const auto result = pattern.replaceAll(text, f);
    return result ? *result : text;
}

// Unlike the quantities, a lone numeral is converted here too: 三個 becomes 3個. The lookbehind keeps
// a match from starting inside a longer number or after 何 and 数, and the lookahead after 箇 spares
// 箇所 and 箇条. The atomic group never gives numerals back, since a shortened run could not be
// followed by the counter anyway.
QString fixCounterKo(const QString& text)
{
    static const Regex pattern = Regex::builtIn(
        uR"((?<![0-9０-９〇零一二三四五六七八九十百千万億兆何数])((?>[0-9０-９〇零一二三四五六七八九十百千万億兆]+(?:[ \u3000][0-9０-９〇零一二三四五六七八九十百千万億兆]+)*))(個|箇(?!所|条)))"_s);
    return replaceEach(pattern, text, [](const RegexMatch& m) -> QString {
        QString number = NumberNormalizer::halfwidthDigitsAndSymbols(withoutSpaces(m.captured(1)));
        // A number without kanji, or one that jpNumber cannot read, keeps its digits as they are;
        // only its spaces and the counter change.
        if (hasKanjiNumber(number)) {
            if (const auto value = jpNumber(number))
                number = QString::number(*value);
        }
        return number + u"個"_s;
    });
}

// Decides whether a spaceless number before this unit becomes digits. Nothing returned means that
// the caller keeps the whole match as it was written, spaces included.
std::optional<QString> arabicForQuantity(const QString& number, const QString& unit)
{
    if (!hasKanjiNumber(number))
        return std::nullopt;
    // 三人前 stays, while 三十人前 becomes 30人前. 十, 百 and 千 are not in the set, so 十円 still becomes 10円.
    if (textstage::characterCount(number) == 1 && unsafeSoloNumber().contains(number))
        return std::nullopt;
    // Only the bare 千 is held back: 二千本 becomes 2000本, and 千円 becomes 1000円.
    if (number == u"千"_s && senProperNounUnits().contains(unit))
        return std::nullopt;
    const auto value = jpNumber(NumberNormalizer::halfwidthDigitsAndSymbols(number));
    if (!value || *value == 0)
        return std::nullopt;
    return QString::number(*value);
}

QString normalizeQuantityNumbers(const QString& text)
{
    // Built once, on the first call, from the unit list. The optional space before the unit lies
    // outside both groups, so a conversion drops it: 二十五 円 becomes 25円.
    static const Regex pattern = [] {
        QStringList escaped;
        for (const QString& unit : quantityUnits())
            escaped.append(Regex::escape(unit));
        return Regex::builtIn(
            uR"((?<![何数0-9０-９〇零一二三四五六七八九十百千万億兆])((?>[0-9０-９〇零一二三四五六七八九十百千万億兆]+(?:[ \u3000][0-9０-９〇零一二三四五六七八九十百千万億兆]+)*))[ \u3000]?()"_s
            + escaped.join(u'|') + u")"_s);
    }();
    return replaceEach(pattern, text, [](const RegexMatch& m) -> QString {
        const QString unit = m.captured(2);
        if (const auto digits = arabicForQuantity(withoutSpaces(m.captured(1)), unit))
            return *digits + unit;
        return m.captured();
    });
}

// 点 is also a counter and part of ordinary words, so the pattern is strict. The decimals must be
// followed by one of 倍分秒円割 or by something other than a kanji, and not by つ or another 点. The
// lookbehind bars a start inside a number, so an integer part of more than eight numerals is left
// alone as a whole.
QString normalizeSpelledDecimals(const QString& text)
{
    static const Regex pattern = Regex::builtIn(
        uR"((?<![何数0-9０-９〇零一二三四五六七八九十百千万億兆点.．])([0-9〇零一二三四五六七八九十百千]{1,8})点([0-9〇零一二三四五六七八九]{1,6})(?![0-9０-９〇零一二三四五六七八九十百千万億兆点.．つ])(?:(?=[倍分秒円割])|(?!\p{Han})))"_s);
    return replaceEach(pattern, text, [](const RegexMatch& m) -> QString {
        QString decimals;
        bool allConverted = true;
        const QString spoken = m.captured(2);
        // The decimals are collected digit by digit, because reading them as a number would lose
        // leading zeros: 三点05倍 has to give 3.05倍, not 3.5倍.
        for (const QString& c : textstage::characters(spoken)) {
            if (c.size() == 1 && c.front() >= u'0' && c.front() <= u'9')
                decimals += c;
            else if (const auto digit = NumberNormalizer::kanjiDigit(c))
                decimals += QString::number(*digit);
            else
                allConverted = false;
        }
        const auto integer = jpNumber(m.captured(1));
        if (!integer || !allConverted)
            return m.captured();
        return QString::number(*integer) + u'.' + decimals;
    });
}

// At least three positional digits are required and 十, 百 and 千 are not accepted, so 三年 and 二十年
// stay as they are. A run that reads as zero is also kept.
QString normalizeSpelledYears(const QString& text)
{
    static const Regex pattern =
        Regex::builtIn(uR"((?<![何数0-9０-９〇零一二三四五六七八九十百千万億兆])([〇零一二三四五六七八九]{3,})年)"_s);
    return replaceEach(pattern, text, [](const RegexMatch& m) -> QString {
        const auto value = jpNumber(m.captured(1));
        if (!value || *value == 0)
            return m.captured();
        return QString::number(*value) + u"年"_s;
    });
}

} // namespace

QString apply(const QString& text)
{
    return textstage::onCanonicalForm(text, [](const QString& s) { return normalizeQuantityNumbers(fixCounterKo(s)); });
}

QString applyWithYears(const QString& text)
{
    // Decimals must come first because 点 is also a quantity unit: otherwise 十二点五倍 would turn into
    // 12点五倍, and the decimal pattern could no longer read it as 12.5倍.
    return textstage::onCanonicalForm(text, [](const QString& s) {
        return normalizeSpelledYears(normalizeQuantityNumbers(fixCounterKo(normalizeSpelledDecimals(s))));
    });
}

} // namespace veskaro::CommonCorrections
