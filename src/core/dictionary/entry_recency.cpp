// SPDX-License-Identifier: MIT
#include "core/dictionary/entry_recency.h"

#include "core/kit/dates.h"
#include "core/kit/text.h"

namespace veskaro {

QString EntryRecency::csvText(const std::optional<QDateTime>& date, const QTimeZone& zone)
{
    if (!date || !date->isValid())
        return {};
    // Only a text the reader gives back as the same second is written: a date
    // outside the years the form can hold stays out of the file.
    const QString text = dates::toIso8601(*date, zone);
    const std::optional<QDateTime> back = dates::fromIso8601(text);
    const qint64 ms = date->toMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // the form drops the fraction
    if (!back || back->toMSecsSinceEpoch() != second * 1000)
        return {};
    return text;
}

std::optional<QDateTime> EntryRecency::dateFromCSV(const QString& cell, const QTimeZone& zone)
{
    const QString t = text::trimmedWhitespaceAndNewlines(cell);
    if (t.isEmpty())
        return std::nullopt;
    if (auto iso = dates::fromIso8601(t))
        return iso;
    static const QStringList kSpreadsheetForms{
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy/MM/dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),    QStringLiteral("yyyy/MM/dd HH:mm"),
        QStringLiteral("yyyy-MM-dd"),          QStringLiteral("yyyy/MM/dd"),
    };
    for (const QString& form : kSpreadsheetForms)
        if (auto d = dates::parseFixed(t, form, zone))
            return d;
    return std::nullopt;
}

QList<qsizetype> EntryRecency::newestFirstOrder(const QList<std::optional<QDateTime>>& dates)
{
    QList<qsizetype> order(dates.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&dates](qsizetype i, qsizetype j) {
        const auto& a = dates[i];
        const auto& b = dates[j];
        if (a.has_value() != b.has_value())
            return a.has_value();
        if (a && *a != *b)
            return *a > *b;
        return i > j;
    });
    return order;
}

} // namespace veskaro
