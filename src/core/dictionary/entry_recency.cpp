// SPDX-License-Identifier: MIT
#include "core/dictionary/entry_recency.h"

#include "core/kit/dates.h"
#include "core/kit/text.h"

namespace veskaro {

QString EntryRecency::csvText(const std::optional<QDateTime>& date, const QTimeZone& zone)
{
    if (!date)
        return {};
    const int offset = zone.offsetFromUtc(*date);
    const QDateTime local = date->toUTC().addSecs(offset);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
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
