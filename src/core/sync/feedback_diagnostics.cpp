// SPDX-License-Identifier: MIT
#include "core/sync/feedback_diagnostics.h"

#include <algorithm>

#include <QStringList>

namespace veskaro::FeedbackDiagnostics {

namespace {
// Filters a log down to lines whose message starts with an allowed prefix, then returns the newest
// run of them that fits a byte budget. excerpt() uses messageBody() only for the prefix test, so
// the lines it returns still carry their time stamps.
constexpr qsizetype kStampLength = 19;

bool isStampCharacter(char32_t c)
{
    if (c == U'-' || c == U':' || c == U'.' || c == U' ')
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Number_DecimalDigit || category == QChar::Number_Letter ||
           category == QChar::Number_Other;
}
} // namespace

QString messageBody(const QString& line)
{
    const QList<uint> scalars = line.toUcs4();
    // At least one character must follow the stamp, so a line of exactly 19 characters comes back
    // whole.
    if (scalars.size() < kStampLength + 1)
        return line;
    const bool stamped = std::all_of(scalars.begin(), scalars.begin() + kStampLength,
                                     [](uint c) { return isStampCharacter(char32_t(c)); });
    if (!stamped)
        return line;
    const QList<uint> rest = scalars.mid(kStampLength);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(rest.constData()), rest.size());
}

std::optional<QString> excerpt(const QString& log, qsizetype maxBytes)
{
    QStringList kept;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString body = messageBody(line);
        if (std::any_of(kAllowedPrefixes.begin(), kAllowedPrefixes.end(),
                        [&](QLatin1StringView prefix) { return body.startsWith(prefix); }))
            kept << line;
    }
    qsizetype used = 0;
    qsizetype first = kept.size();
    // Walks from the newest line back and stops at the first that does not fit, so the result has
    // no gaps among the kept lines. With a budget of 10 and lines of 4, 5 and 3 bytes, the costs 4
    // and 6 fill it and the oldest line is dropped.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const qsizetype cost = kept[i].toUtf8().size() + 1;
        if (used + cost > maxBytes)
            break;
        used += cost;
        first = i;
    }
    // Reached with no allowed line, or when the newest one alone exceeds the budget.
    if (first == kept.size())
        return std::nullopt;
    return kept.mid(first).join(QLatin1Char('\n'));
}

} // namespace veskaro::FeedbackDiagnostics
