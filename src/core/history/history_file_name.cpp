// SPDX-License-Identifier: MIT
#include "core/history/history_file_name.h"

#include "core/kit/dates.h"
#include "core/kit/files.h"

namespace veskaro::HistoryFileName {

namespace {

const QString& pattern()
{
    static const QString p = QStringLiteral("yyyyMMdd-HHmmss");
    return p;
}

constexpr qsizetype kPlainLength = 15;

bool taken(const QString& folder, const QString& candidate)
{
    const QString stem = folder + QLatin1Char('/') + candidate;
    return files::exists(stem + QStringLiteral(".wav")) || files::exists(stem + QStringLiteral(".txt"));
}

bool isAsciiDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString uniqueBase(const QString& folder, const QDateTime& at)
{
    const QString plain = dates::formatFixed(at, pattern());
    QString candidate = plain;
    for (qint64 counter = 2; taken(folder, candidate); ++counter)
        candidate = plain + QLatin1Char('-') + QString::number(counter);
    return candidate;
}

std::optional<QDateTime> parseDate(const QString& base)
{
    return parseDate(base, QTimeZone::systemTimeZone());
}

std::optional<QDateTime> parseDate(const QString& base, const QTimeZone& localZone)
{
    // Exactly what uniqueBase writes: eight ASCII digits, "-", six ASCII
    // digits. The date parser alone would also take other digits and spaces.
    const QStringView plain = QStringView(base).left(kPlainLength);
    if (base.size() < kPlainLength || !isAsciiDigits(plain.left(8)) || plain[8] != QLatin1Char('-') ||
        !isAsciiDigits(plain.mid(9)))
        return std::nullopt;
    const QStringView rest = QStringView(base).mid(kPlainLength);
    if (!rest.isEmpty() && !(rest.front() == QLatin1Char('-') && isAsciiDigits(rest.mid(1))))
        return std::nullopt;
    return dates::parseFixed(base.left(kPlainLength), pattern(), localZone);
}

} // namespace veskaro::HistoryFileName
