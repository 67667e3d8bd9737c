// SPDX-License-Identifier: MIT
#include "core/dictionary/skipped_row.h"

#include <QStringList>

namespace veskaro {

// Builds the Japanese text for rows an import left out: reasonText() words the reason,
// description() puts the line number before it, and listText() joins the descriptions up to a
// limit.
QString SkippedRow::reasonText(Reason reason)
{
    switch (reason) {
    case Reason::BrokenQuote: return QStringLiteral("引用符（\"）が閉じていません");
    case Reason::NoPattern: return QStringLiteral("変換元が空です");
    case Reason::NoTrigger: return QStringLiteral("合言葉が空です");
    case Reason::NoContent: return QStringLiteral("本文が空です");
    }
    return {};
}

QString SkippedRow::description() const
{
    return QString::number(line) + QStringLiteral("行目: ") + reasonText(reason);
}

QString SkippedRow::listText(const QList<SkippedRow>& rows, qsizetype shown)
{
    QStringList lines;
    for (qsizetype k = 0; k < rows.size() && k < shown; ++k)
        lines << rows[k].description();
    // With 12 rows and shown = 10, ten descriptions are followed by "ほか 2 行".
    if (rows.size() > shown)
        lines << QStringLiteral("ほか ") + QString::number(rows.size() - shown) + QStringLiteral(" 行");
    return lines.join(u'\n');
}

} // namespace veskaro
