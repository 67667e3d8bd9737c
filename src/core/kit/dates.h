// SPDX-License-Identifier: MIT
// Dates as the stored files and the user see them.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace veskaro::dates {

// UTC for QDateTime on every Qt this builds with: Qt 6.5 brought the
// QTimeZone form, and Qt 6.8 deprecates the Qt::UTC it replaces.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
inline const QTimeZone kUtc{QTimeZone::UTC};
#else
inline constexpr Qt::TimeSpec kUtc = Qt::UTC;
#endif

// Seconds since 2001-01-01 00:00:00 UTC: how the JSON stores keep dates.
[[nodiscard]] double toReferenceSeconds(const QDateTime& t);
[[nodiscard]] QDateTime fromReferenceSeconds(double seconds);

// ISO 8601 in UTC to whole seconds: "2026-12-14T14:22:15Z".
[[nodiscard]] QString toIso8601(const QDateTime& t);
// The same form in `zone`, with its offset: "2026-12-14T23:22:15+09:00" ("Z"
// where the offset is zero), as an ISO 8601 formatter set to a time zone writes it.
[[nodiscard]] QString toIso8601(const QDateTime& t, const QTimeZone& zone);
// Accepts the form above, with or without fractional seconds, "Z" or an offset.
[[nodiscard]] std::optional<QDateTime> fromIso8601(const QString& text);

// Formats with an ICU pattern ("yyyyMMdd-HHmmss", "yyyy/MM/dd HH:mm") in the
// proleptic Gregorian calendar (the one QDate and fromIso8601 count in, before
// 1582 too) and the POSIX locale, so the digits and calendar never follow the
// user's locale. `zone` defaults to the system's local zone.
[[nodiscard]] QString formatFixed(const QDateTime& t, const QString& pattern,
                                  const QTimeZone& zone = QTimeZone::systemTimeZone());
// Parses strictly with the same rules; nullopt when the text does not fit.
[[nodiscard]] std::optional<QDateTime> parseFixed(const QString& text, const QString& pattern,
                                                  const QTimeZone& zone = QTimeZone::systemTimeZone());

// Dates shown to the user are in the program's language, Japanese, whatever
// the system's locale (a C or English locale would give "Feb 3, 2025"); the
// user's calendar is kept ("ja_JP@calendar=japanese" gives the era).
[[nodiscard]] QString formatInProgramLanguage(const QDateTime& t, const QString& pattern);
// Formats with an ICU skeleton ("yMMMdjmmss"): Japanese order, separators and
// clock, as its medium date and time styles have them ("2025年2月3日 21:05:09").
// `zone` defaults to the system's local zone.
[[nodiscard]] QString formatSkeletonInProgramLanguage(const QDateTime& t, const QString& skeleton,
                                                      const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace veskaro::dates
