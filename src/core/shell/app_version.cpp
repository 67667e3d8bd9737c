// SPDX-License-Identifier: MIT
#include "core/shell/app_version.h"

#include <QList>

namespace veskaro::AppVersion {

// Checks version strings and compares them as numbers. isNewer() passes both sides through
// sanitized() first, so its parsing only meets short runs of ASCII digits.
std::optional<QString> sanitized(const std::optional<QString>& version)
{
    // 19 is the longest valid form: four parts of four digits and three dots.
    if (!version || version->isEmpty() || version->size() > 19)
        return std::nullopt;
    // Empty parts are kept so that "1..2" and "1." fail the check below.
    const QStringList parts = version->split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 1 || parts.size() > 4)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 4)
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
    }
    return version;
}

bool isNewer(const std::optional<QString>& candidate, const std::optional<QString>& current)
{
    const auto a = sanitized(candidate);
    const auto b = sanitized(current);
    if (!a || !b)
        return false;
    auto numbers = [](const QString& v) {
        QList<int> out;
        for (const QString& p : v.split(QLatin1Char('.'), Qt::SkipEmptyParts))
            out.append(p.toInt());
        return out;
    };
    const QList<int> x = numbers(*a), y = numbers(*b);
    // Numeric, so 1.10 is higher than 1.9; the shorter list is padded with 0, so 1.2 and 1.2.0 are
    // equal.
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int l = i < x.size() ? x[i] : 0;
        const int r = i < y.size() ? y[i] : 0;
        if (l != r)
            return l > r;
    }
    return false;
}

} // namespace veskaro::AppVersion
