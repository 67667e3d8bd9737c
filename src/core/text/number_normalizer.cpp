// SPDX-License-Identifier: MIT
#include "core/text/number_normalizer.h"

#include <QHash>

#include "core/kit/regex.h"
#include "core/text/character_text.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::NumberNormalizer {
namespace {

// Rewrites numbers in kanji or full-width digits as ASCII digits. normalize first narrows digits
// and symbols and removes spaces and grouping commas, because the later patterns know only the
// narrow forms. It then tries the whole text as a single amount and otherwise converts each run of
// number characters where it stands. Both ways use jpNumber, which calculates in 64 bits and
// returns nothing on overflow, so a number too large for it stays as written.
struct Tables {
    QHash<QString, int> kanjiDigits;
    QHash<QString, std::int64_t> smallUnits;
    QHash<QString, std::int64_t> bigUnits;
};

const Tables& tables()
{
    static const Tables instance{
        {{u"〇"_s, 0}, {u"零"_s, 0}, {u"一"_s, 1}, {u"二"_s, 2}, {u"三"_s, 3}, {u"四"_s, 4},
         {u"五"_s, 5}, {u"六"_s, 6}, {u"七"_s, 7}, {u"八"_s, 8}, {u"九"_s, 9}},
        {{u"十"_s, 10}, {u"百"_s, 100}, {u"千"_s, 1000}},
        {{u"万"_s, 10'000}, {u"億"_s, 100'000'000}, {u"兆"_s, 1'000'000'000'000}},
    };
    return instance;
}

// Adds a times b to acc. After a false result acc may hold a wrapped sum, so callers must give up
// the calculation.
bool addMul(std::int64_t& acc, std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return false;
    return !__builtin_add_overflow(acc, product, &acc);
}

} // namespace

std::optional<int> kanjiDigit(const QString& character)
{
    const auto it = tables().kanjiDigits.constFind(character);
    return it == tables().kanjiDigits.cend() ? std::nullopt : std::optional<int>(*it);
}

std::optional<std::int64_t> smallUnit(const QString& character)
{
    const auto it = tables().smallUnits.constFind(character);
    return it == tables().smallUnits.cend() ? std::nullopt : std::optional<std::int64_t>(*it);
}

std::optional<std::int64_t> bigUnit(const QString& character)
{
    const auto it = tables().bigUnits.constFind(character);
    return it == tables().bigUnits.cend() ? std::nullopt : std::optional<std::int64_t>(*it);
}

bool hasKanjiNumber(const QString& text)
{
    for (const QString& c : textstage::characters(text)) {
        if (kanjiDigit(c) || smallUnit(c) || bigUnit(c))
            return true;
    }
    return false;
}

QString halfwidthDigitsAndSymbols(const QString& text)
{
    QString out = text;
    // Every replacement is one UTF-16 unit for another, so the length of the text does not change.
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(char16_t(u - 0xFF10 + u'0'));
        else if (u == u'％')
            c = u'%';
        else if (u == u'，')
            c = u',';
        else if (u == u'．')
            c = u'.';
    }
    return out;
}

std::optional<std::int64_t> jpNumber(const QString& text)
{
    const QStringList chars = textstage::characters(text);
    // Longer input is refused outright, before any arithmetic.
    if (chars.size() > 40)
        return std::nullopt;
    // run collects plain digits, section the part below the next big unit, and total the finished
    // big groups. 二万三千五百四十二 puts 20000 into total, 3540 into section and leaves 2 in run, which
    // makes 23542.
    std::int64_t total = 0;
    std::int64_t section = 0;
    std::int64_t run = 0;
    for (const QString& c : chars) {
        std::optional<int> digit;
        if (c.size() == 1 && c.front() >= u'0' && c.front() <= u'9')
            digit = c.front().unicode() - u'0';
        else
            digit = kanjiDigit(c);
        if (digit) {
            // Digits in a row are read by position: 二〇二五 goes through 2, 20 and 202 to 2025.
            std::int64_t next = 0;
            if (!addMul(next, run, 10) || __builtin_add_overflow(next, std::int64_t(*digit), &next))
                return std::nullopt;
            run = next;
        } else if (const auto unit = smallUnit(c)) {
            // A unit without a digit before it counts once, so 十五 is 10 + 5.
            if (run == 0) {
                if (__builtin_add_overflow(section, *unit, &section))
                    return std::nullopt;
            } else if (!addMul(section, run, *unit)) {
                return std::nullopt;
            }
            run = 0;
        } else if (const auto big = bigUnit(c)) {
            // A big unit multiplies everything gathered since the last one: 十二万 has section 10 and
            // run 2, so 12 times 10000 is added. Both then restart at zero for the next group.
            std::int64_t group = 0;
            if (__builtin_add_overflow(section, run, &group) || !addMul(total, group, *big))
                return std::nullopt;
            section = 0;
            run = 0;
        } else {
            // One foreign character rejects the whole text; no partial value is returned.
            return std::nullopt;
        }
    }
    // Digits after the last unit are still in run and are added here. Empty text would give 0, but
    // both callers pass at least one character.
    std::int64_t value = 0;
    if (__builtin_add_overflow(total, section, &value) || __builtin_add_overflow(value, run, &value))
        return std::nullopt;
    return value;
}

QString convertNumberSpans(const QString& text)
{
    static const Regex pattern = Regex::builtIn(u"[0-9〇零一二三四五六七八九十百千万億兆]+"_s);
    const auto result = pattern.replaceAll(text, [](const RegexMatch& m) -> QString {
        const QString span = m.captured();
        // A span of ASCII digits alone is returned as it is, which keeps leading zeros such as
        // 007.
        if (!hasKanjiNumber(span))
            return span;
        const std::optional<std::int64_t> value = jpNumber(span);
        return value ? QString::number(*value) : span;
    });
    return result ? *result : text;
}

std::optional<QString> pureAmount(const QString& text)
{
    // Group 1 is the integer and group 2 the decimals with their point. The currency sign and the
    // unit are matched but not returned, so ¥三千円 gives 3000.
    static const Regex pattern =
        Regex::builtIn(uR"(^[¥￥]?([0-9〇零一二三四五六七八九十百千万億兆]+)(\.[0-9]+)?(円|%|％|パーセント)?$)"_s);
    QStringList chars = textstage::characters(text);
    // Sentence-ending periods would otherwise keep the anchored pattern from matching.
    while (!chars.isEmpty()
           && (textstage::isExactly(chars.back(), u'。') || textstage::isExactly(chars.back(), u'．')
               || textstage::isExactly(chars.back(), u'.')))
        chars.removeLast();
    const auto match = pattern.firstMatch(textstage::joined(chars));
    if (!match || !*match)
        return std::nullopt;
    QString integer = (*match)->captured(1);
    if (hasKanjiNumber(integer)) {
        const std::optional<std::int64_t> value = jpNumber(integer);
        if (!value)
            return std::nullopt;
        integer = QString::number(*value);
    }
    return integer + (*match)->captured(2);
}

QString normalize(const QString& input)
{
    // The digits are only looked at, not consumed, so both commas of 1,234,567 are found. A comma
    // next to anything else stays.
    static const Regex groupComma = Regex::builtIn(u"(?<=[0-9]),(?=[0-9])"_s);
    // パーセント is matched in its composed form however the recogniser wrote
    // it; a text with nothing to normalise comes back as it was given.
    return textstage::onCanonicalForm(input, [](const QString& canonical) {
        QString s = halfwidthDigitsAndSymbols(canonical);
        // Spaces go before the commas are examined, so "1, 234" also becomes 1234.
        s.remove(u' ');
        s.remove(u'\u3000');
        if (const auto withoutCommas = groupComma.replaceAll(s, QString()))
            s = *withoutCommas;
        // Tried first because it drops the unit: 三千円 becomes 3000, while 三千円です fails here and
        // becomes 3000円です below.
        if (const std::optional<QString> amount = pureAmount(s))
            return *amount;
        return convertNumberSpans(s);
    });
}

} // namespace veskaro::NumberNormalizer
