// SPDX-License-Identifier: MIT
#include "core/sync/finish_breakdown.h"

#include <QStringList>

#include "core/kit/text.h"

namespace veskaro::FinishBreakdown {

namespace {

// Turns the time marks of a finished dictation into one line of text. line() first refuses marks
// that are out of order, then splits the total into recognition, formatting and a remainder, and
// appends the engine names, using describe() for the formatting pass.
double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// printf's "%.2f" in the C locale; formatNumber rounds halves away from zero
// as printf does for the decimal digits it shows.
QString twoDecimals(double value)
{
    return text::formatNumber(value, 2);
}

} // namespace

QString describe(const FormatSpan& span)
{
    QStringList notes;
    // Three states: unset adds no note, while true and false each add their own wording.
    if (span.reusedPrewarm)
        notes << QStringLiteral("温め:") + (*span.reusedPrewarm ? QStringLiteral("あり") : QStringLiteral("なし"));
    if (!span.succeeded)
        notes << QStringLiteral("失敗");
    const QString raw = rawValue(span.engine);
    return notes.isEmpty() ? raw : raw + QLatin1Char('(') + notes.join(QStringLiteral("・")) + QLatin1Char(')');
}

std::optional<QString> line(const FinishMarks& m)
{
    // Equal marks are accepted, so a step may take zero time. Together with the span check below,
    // this keeps the remainder from going negative.
    if (!(m.began <= m.recognized && m.recognized <= m.delivered))
        return std::nullopt;
    if (m.format && !(m.format->started <= m.format->ended && m.recognized <= m.format->started &&
                      m.format->ended <= m.delivered))
        return std::nullopt;
    const double total = secondsBetween(m.began, m.delivered);
    const double recognition = secondsBetween(m.began, m.recognized);
    const double formatting = m.format ? secondsBetween(m.format->started, m.format->ended) : 0;

    QString out = QStringLiteral("止めてから ") + twoDecimals(total) + QStringLiteral(" 秒（認識 ") + twoDecimals(recognition);
    if (m.format)
        out += QStringLiteral(" / 整形 ") + twoDecimals(formatting);
    // Each part is rounded by itself, so the printed parts may not add up: three parts of 0.004
    // print as 0.00 beside a total of 0.01.
    out += QStringLiteral(" / その他 ") + twoDecimals(total - recognition - formatting) + QStringLiteral("）・engine=") +
           rawValue(m.engine);
    out += QStringLiteral("・整形=") + (m.format ? describe(*m.format) : QStringLiteral("なし"));
    // Compares the unrounded duration, so 4.996 prints as 5.00 without the mark.
    if (m.format && formatting >= kSlowFormatSeconds)
        out += QStringLiteral(" ★整形が遅い");
    return out;
}

} // namespace veskaro::FinishBreakdown
