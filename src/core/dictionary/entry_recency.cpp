// SPDX-License-Identifier: MIT
#include "core/dictionary/entry_recency.h"

#include "core/kit/dates.h"
#include "core/kit/text.h"

namespace veskaro {

QString EntryRecency::csvText(const std::optional<QDateTime>& date, const QTimeZone& zone)
{
    if (!date || !date->isValid())
        return {};
    const qint64 ms = date->toMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // the form drops the fraction
    const auto readsBack = [second](const QString& text) {
        const std::optional<QDateTime> back = dates::fromIso8601(text);
        return back && back->toMSecsSinceEpoch() == second * 1000;
    };
    // Only a text the reader gives back as the same second is written. A zone
    // whose offset then had seconds (local mean time before the zone was
    // standardised) cannot be written with an hours-and-minutes offset: the
    // same moment goes in UTC instead. A date outside the years the form can
    // hold stays out of the file.
    if (const QString text = dates::toIso8601(*date, zone); readsBack(text))
        return text;
    if (const QString text = dates::toIso8601(*date); readsBack(text))
        return text;
    return {};
}

namespace {

// Any date the cell reads as, whether the export can hold it or not.
std::optional<QDateTime> anyDateFromCSV(const QString& cell, const QTimeZone& zone)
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

} // namespace

std::optional<QDateTime> EntryRecency::dateFromCSV(const QString& cell, const QTimeZone& zone)
{
    std::optional<QDateTime> date = anyDateFromCSV(cell, zone);
    if (date && csvText(date, zone).isEmpty())
        return std::nullopt;
    return date;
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
