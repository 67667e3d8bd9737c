// SPDX-License-Identifier: MIT
#include "app/history/history_search.h"

#include "core/kit/text.h"

namespace veskaro::HistorySearch {
namespace {

// Full-width ASCII (U+FF01..U+FF5E) folded to its half-width form, then
// lower-cased; everything else stays as it is, so the comparison stays a
// plain substring search over the same number of code units.
QString folded(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
    }
    return out.toCaseFolded();
}

} // namespace

QString normalizedQuery(const QString& query)
{
    return folded(text::trimmedWhitespaceAndNewlines(query));
}

QList<HistoryModel::Entry> filter(const QList<HistoryModel::Entry>& entries, const QString& query)
{
    const QString needle = normalizedQuery(query);
    if (needle.isEmpty())
        return entries;
    QList<HistoryModel::Entry> out;
    for (const HistoryModel::Entry& e : entries) {
        if (e.text && folded(*e.text).contains(needle))
            out.append(e);
    }
    return out;
}

} // namespace veskaro::HistorySearch
