// SPDX-License-Identifier: MIT
#include "core/text/number_normalizer.h"

#include <optional>

#include "core/kit/regex.h"

namespace veskaro::NumberNormalizer {

namespace {

std::optional<int> digitValue(QChar c)
{
    static const QString kanji = QStringLiteral("〇一二三四五六七八九");
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c == QChar(0x96F6)) // 零
        return 0;
    const qsizetype i = kanji.indexOf(c);
    return i >= 0 ? std::optional<int>(int(i)) : std::nullopt;
}

std::optional<qint64> smallUnit(QChar c)
{
    if (c == QChar(0x5341)) return 10;   // 十
    if (c == QChar(0x767E)) return 100;  // 百
    if (c == QChar(0x5343)) return 1000; // 千
    return std::nullopt;
}

std::optional<qint64> bigUnit(QChar c)
{
    if (c == QChar(0x4E07)) return 10'000LL;            // 万
    if (c == QChar(0x5104)) return 100'000'000LL;       // 億
    if (c == QChar(0x5146)) return 1'000'000'000'000LL; // 兆
    return std::nullopt;
}

// A section below 万: "三千五百二十", "35", "2千".
std::optional<qint64> parseSection(const QString& s)
{
    if (s.isEmpty())
        return std::nullopt;
    qint64 total = 0;
    qint64 lastUnit = 10'000;
    std::optional<qint64> pending; // digits waiting for a unit
    for (QChar c : s) {
        if (auto d = digitValue(c)) {
            if (pending && *pending > 999)
                return std::nullopt;
            pending = pending.value_or(0) * 10 + *d;
        } else if (auto u = smallUnit(c)) {
            if (*u >= lastUnit)
                return std::nullopt;
            if (pending && *pending > 9)
                return std::nullopt;
            total += pending.value_or(1) * *u;
            lastUnit = *u;
            pending.reset();
        } else {
            return std::nullopt;
        }
    }
    if (pending) {
        if (lastUnit < 10'000 && *pending > 9)
            return std::nullopt;
        total += *pending;
    }
    return total;
}

std::optional<qint64> parseNumber(const QString& run)
{
    bool hasUnit = false;
    for (QChar c : run)
        hasUnit = hasUnit || smallUnit(c) || bigUnit(c);
    if (!hasUnit) {
        // Digit by digit: "二〇二六" is 2026.
        qint64 v = 0;
        if (run.size() > 18)
            return std::nullopt;
        for (QChar c : run)
            v = v * 10 + *digitValue(c);
        return v;
    }
    qint64 total = 0;
    qint64 lastBig = 0;
    QString section;
    for (QChar c : run) {
        if (auto big = bigUnit(c)) {
            if (lastBig && *big >= lastBig)
                return std::nullopt;
            auto value = parseSection(section);
            if (!value || *value == 0)
                return std::nullopt;
            total += *value * *big;
            lastBig = *big;
            section.clear();
        } else {
            section += c;
        }
    }
    if (!section.isEmpty()) {
        auto value = parseSection(section);
        if (!value)
            return std::nullopt;
        total += *value;
    }
    return total;
}

bool holdsKanjiNumeral(const QString& run)
{
    for (QChar c : run) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return true;
    }
    return false;
}

} // namespace

QString convertNumberSpans(const QString& text)
{
    static const auto pattern = Regex::compile(QStringLiteral("[0-9〇零一二三四五六七八九十百千万億兆]+"));
    if (!pattern)
        return text;
    const auto replaced = pattern->replaceAll(text, [](const RegexMatch& m) {
        const QString run = m.captured();
        if (!holdsKanjiNumeral(run))
            return run;
        const auto value = parseNumber(run);
        return value ? QString::number(*value) : run;
    });
    return replaced ? *replaced : text;
}

} // namespace veskaro::NumberNormalizer
