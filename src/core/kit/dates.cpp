// SPDX-License-Identifier: MIT
#include "core/kit/dates.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace veskaro::dates {

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 kReferenceEpochMs = 978307200000LL;

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// ICU knows the IANA names QTimeZone uses; a zone ICU does not know (a
// system-specific id) falls back to its fixed current offset rather than GMT.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone)
{
    if (zone.isValid() && !zone.id().isEmpty()) {
        std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
        icu::UnicodeString id, unknown;
        tz->getID(id);
        icu::TimeZone::getUnknown().getID(unknown);
        if (id != unknown)
            return tz;
    }
    // A zone ICU does not know is in practice a fixed offset ("UTC+09:00"),
    // the same at every moment; the epoch is as good a moment as any.
    const int offset = zone.isValid() ? zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())) : 0;
    return std::make_unique<icu::SimpleTimeZone>(offset * 1000, icu::UnicodeString(u"Etc/Fixed"));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QString& pattern, const QTimeZone& zone, bool* fixedOffset)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), posix, status);
    if (U_FAILURE(status))
        return nullptr;
    auto tz = icuZone(zone);
    *fixedOffset = dynamic_cast<icu::SimpleTimeZone*>(tz.get()) != nullptr;
    auto* calendar = new icu::GregorianCalendar(tz.release(), posix, status);
    // ICU's calendar turns Julian before 1582-10-15, while QDate and the ISO
    // 8601 reader count proleptic Gregorian days: one calendar for writing and
    // reading, or an old date comes back ten days off.
    if (U_SUCCESS(status))
        calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_FAILURE(status)) {
        delete calendar;
        return nullptr;
    }
    format->adoptCalendar(calendar);
    format->setLenient(false);
    return format;
}

// Building a formatter costs about 0.1 ms (symbols, number parsers) and the
// history loaders parse thousands of file names per refresh, so each thread
// keeps the formatters it has built, per pattern and zone. A formatter is not
// safe to share between threads. A zone that fell back to a fixed offset is
// not kept: it is not the zone it stands for.
icu::SimpleDateFormat* format(const QString& pattern, const QTimeZone& zone,
                              std::unique_ptr<icu::SimpleDateFormat>& uncached)
{
    thread_local std::map<std::pair<QString, QByteArray>, std::unique_ptr<icu::SimpleDateFormat>> cache;
    auto key = std::make_pair(pattern, zone.isValid() ? zone.id() : QByteArray());
    if (const auto it = cache.find(key); it != cache.end())
        return it->second.get();
    bool fixedOffset = false;
    auto built = makeFormat(pattern, zone, &fixedOffset);
    if (!built)
        return nullptr;
    if (fixedOffset || key.second.isEmpty()) {
        uncached = std::move(built);
        return uncached.get();
    }
    return cache.emplace(std::move(key), std::move(built)).first->second.get();
}

char16_t charAt(const QString& s, qsizetype i)
{
    return i < s.size() ? s[i].unicode() : u'\0';
}

bool digits(const QString& s, qsizetype at, qsizetype count, int& out)
{
    if (at + count > s.size())
        return false;
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

} // namespace

double toReferenceSeconds(const QDateTime& t)
{
    return double(t.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, QTimeZone::utc());
}

QString toIso8601(const QDateTime& t)
{
    if (!t.isValid())
        return {};
    const QDateTime u = t.toUTC();
    const QDate d = u.date();
    const QTime tm = u.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), tm.hour(),
                             tm.minute(), tm.second());
}

QString toIso8601(const QDateTime& t, const QTimeZone& zone)
{
    return formatFixed(t, QStringLiteral("yyyy-MM-dd'T'HH:mm:ssXXX"), zone);
}

std::optional<QDateTime> fromIso8601(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:mm|±HHmm)
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || charAt(text, 4) != u'-' || !digits(text, 5, 2, month) || charAt(text, 7) != u'-'
        || !digits(text, 8, 2, day) || charAt(text, 10) != u'T' || !digits(text, 11, 2, hour)
        || charAt(text, 13) != u':' || !digits(text, 14, 2, minute) || charAt(text, 16) != u':'
        || !digits(text, 17, 2, second))
        return std::nullopt;
    qsizetype i = 19;
    int msec = 0;
    if (charAt(text, i) == u'.') {
        ++i;
        const qsizetype start = i;
        int scale = 100;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            msec += scale * (text[i].unicode() - u'0'); // beyond milliseconds is dropped
            scale /= 10;
            ++i;
        }
        if (i == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (charAt(text, i) == u'Z') {
        ++i;
    } else if (charAt(text, i) == u'+' || charAt(text, i) == u'-') {
        const int sign = text[i] == u'-' ? -1 : 1;
        int oh, om;
        if (!digits(text, i + 1, 2, oh))
            return std::nullopt;
        i += 3;
        if (charAt(text, i) == u':')
            ++i;
        if (!digits(text, i, 2, om))
            return std::nullopt;
        i += 2;
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

QString formatFixed(const QDateTime& t, const QString& pattern, const QTimeZone& zone)
{
    if (!t.isValid())
        return {};
    std::unique_ptr<icu::SimpleDateFormat> uncached;
    icu::SimpleDateFormat* const formatter = format(pattern, zone, uncached);
    if (!formatter)
        return {};
    icu::UnicodeString out;
    formatter->format(UDate(t.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

namespace {

// ICU's parser builds number parsers for every numeric field it reads, some
// 50 µs per call. A text that fills an all-numeric pattern digit for digit
// ("yyyyMMdd-HHmmss") is read here instead and resolved by the formatter's
// own strict calendar, so the result is the one ICU's parser gives; every
// other text goes to ICU's parser.
std::optional<std::optional<UDate>> parseFixedWidthNumbers(const QString& text, const QString& pattern,
                                                           const icu::SimpleDateFormat& formatter)
{
    if (text.size() != pattern.size())
        return std::nullopt;
    // Year, month, day, hour, minute, second; a field the pattern lacks stays
    // unset, as ICU's parser leaves it.
    std::optional<int> fields[6];
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar p = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == p)
            ++run;
        int field = -1;
        if (p == QLatin1Char('y') && run == 4)
            field = 0;
        else if (const qsizetype at = QStringView(u"MdHms").indexOf(p); run == 2 && at >= 0)
            field = int(at) + 1;
        if (field < 0) {
            // Another field, a quoted literal or a literal ICU may read more
            // leniently (white space): ICU's job.
            if (p.isLetter() || p == QLatin1Char('\'') || text.mid(i, run) != pattern.mid(i, run))
                return std::nullopt;
            i += run;
            continue;
        }
        int value = 0;
        for (qsizetype k = i; k < i + run; ++k) {
            const QChar c = text[k];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        fields[field] = value;
        i += run;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(formatter.getCalendar()->clone());
    if (!calendar)
        return std::nullopt;
    calendar->clear();
    const UCalendarDateFields calendarFields[6] = {UCAL_YEAR, UCAL_MONTH, UCAL_DATE, UCAL_HOUR_OF_DAY, UCAL_MINUTE,
                                                   UCAL_SECOND};
    for (int f = 0; f < 6; ++f)
        if (fields[f])
            calendar->set(calendarFields[f], f == 1 ? *fields[f] - 1 : *fields[f]);
    const UDate when = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::optional<UDate>();
    return std::optional<UDate>(when);
}

} // namespace

std::optional<QDateTime> parseFixed(const QString& text, const QString& pattern, const QTimeZone& zone)
{
    std::unique_ptr<icu::SimpleDateFormat> uncached;
    icu::SimpleDateFormat* const formatter = format(pattern, zone, uncached);
    if (!formatter)
        return std::nullopt;
    const QTimeZone resultZone = zone.isValid() ? zone : QTimeZone::utc();
    if (const auto quick = parseFixedWidthNumbers(text, pattern, *formatter)) {
        if (!*quick)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(**quick)), resultZone);
    }
    const icu::UnicodeString input = toIcu(text);
    icu::ParsePosition pos(0);
    const UDate when = formatter->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(when)), resultZone);
}

namespace {

// Japanese, with the calendar the user's own locale asks for, if any.
icu::Locale programLocale()
{
    icu::Locale locale("ja", "JP");
    char calendar[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = icu::Locale::getDefault().getKeywordValue("calendar", calendar, sizeof calendar, status);
    if (U_SUCCESS(status) && length > 0 && length < int32_t(sizeof calendar)) {
        status = U_ZERO_ERROR;
        locale.setKeywordValue("calendar", calendar, status);
    }
    return locale;
}

} // namespace

QString formatInProgramLanguage(const QDateTime& t, const QString& pattern)
{
    if (!t.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(toIcu(pattern), programLocale(), status);
    if (U_FAILURE(status))
        return {};
    format.adoptTimeZone(icuZone(QTimeZone::systemTimeZone()).release());
    icu::UnicodeString out;
    format.format(UDate(t.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString formatSkeletonInProgramLanguage(const QDateTime& t, const QString& skeleton, const QTimeZone& zone)
{
    if (!t.isValid())
        return {};
    // Building a pattern generator costs milliseconds: a list of a few hundred
    // dates keeps one formatter per thread for as long as locale, skeleton and
    // zone stay the same.
    struct Cached {
        std::string locale;
        QString skeleton;
        QByteArray zone;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    thread_local Cached cached;
    const icu::Locale locale = programLocale();
    if (!cached.format || cached.locale != locale.getName() || cached.skeleton != skeleton || cached.zone != zone.id()) {
        cached.format.reset();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status))
            return {};
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        if (U_FAILURE(status))
            return {};
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return {};
        format->adoptTimeZone(icuZone(zone).release());
        cached = Cached{locale.getName(), skeleton, zone.id(), std::move(format)};
    }
    icu::UnicodeString out;
    cached.format->format(UDate(t.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace veskaro::dates
