// SPDX-License-Identifier: MIT
// The base name that a recording and its text sidecar share: the local start
// time as "yyyyMMdd-HHmmss" (Gregorian, 24-hour, ASCII whatever the user's
// locale), plus "-2", "-3", … when that name is taken. 9:05:07 on 3 February
// 2025 gives "20250203-090507". The name holds no time zone: it is read back
// as local time of the reading system.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace veskaro::HistoryFileName {

// A base not yet used by a ".wav" or ".txt" in `folder` (anything at the path
// counts, folders too). Only reads the file system.
[[nodiscard]] QString uniqueBase(const QString& folder, const QDateTime& at);

// The moment a base stands for; the numeric suffix plays no part. nullopt for
// names that are not history base names ("x", "20250203-090507-", "…_2").
[[nodiscard]] std::optional<QDateTime> parseDate(const QString& base);
// The same in a given zone: loaders that read thousands of names look the
// local zone up once.
[[nodiscard]] std::optional<QDateTime> parseDate(const QString& base, const QTimeZone& localZone);

} // namespace veskaro::HistoryFileName
