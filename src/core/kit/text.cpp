// SPDX-License-Identifier: MIT
#include "core/kit/text.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QLocale>
#include <QUuid>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace veskaro::text {

namespace {

const UChar* uchars(const QString& s)
{
    return reinterpret_cast<const UChar*>(s.utf16());
}

QString fromIcu(const icu::UnicodeString& u)
{
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Creating a break iterator loads rule data; one per thread keeps that off
// the hot path without sharing mutable iterator state between threads.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

} // namespace

// --- User-perceived characters ---

QList<qsizetype> characterBoundaries(const QString& s)
{
    QList<qsizetype> result;
    result.append(0);
    if (s.isEmpty())
        return result;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, uchars(s), int64_t(s.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        // Without ICU data, fall back to code points: never split a surrogate pair.
        utext_close(ut);
        for (qsizetype i = 0; i < s.size();) {
            i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
            result.append(i);
        }
        return result;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        result.append(b);
    // The iterator keeps a shallow clone of the UText; detach it before the
    // string it points into can go away.
    UErrorCode ignored = U_ZERO_ERROR;
    UText* empty = utext_openUChars(nullptr, u"", 0, &ignored);
    it->setText(empty, ignored);
    utext_close(empty);
    utext_close(ut);
    return result;
}

qsizetype characterCount(const QString& s)
{
    return characterBoundaries(s).size() - 1;
}

QStringList characters(const QString& s)
{
    const QList<qsizetype> b = characterBoundaries(s);
    QStringList result;
    result.reserve(b.size() - 1);
    for (qsizetype i = 0; i + 1 < b.size(); ++i)
        result.append(s.mid(b[i], b[i + 1] - b[i]));
    return result;
}

QString prefixCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return {};
    const QList<qsizetype> b = characterBoundaries(s);
    if (n >= b.size() - 1)
        return s;
    return s.left(b[n]);
}

QString suffixCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return {};
    const QList<qsizetype> b = characterBoundaries(s);
    const qsizetype count = b.size() - 1;
    if (n >= count)
        return s;
    return s.mid(b[count - n]);
}

QString dropFirstCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return s;
    const QList<qsizetype> b = characterBoundaries(s);
    if (n >= b.size() - 1)
        return {};
    return s.mid(b[n]);
}

QString dropLastCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return s;
    const QList<qsizetype> b = characterBoundaries(s);
    const qsizetype count = b.size() - 1;
    if (n >= count)
        return {};
    return s.left(b[count - n]);
}

QString firstCharacter(const QString& s)
{
    return prefixCharacters(s, 1);
}

QString lastCharacter(const QString& s)
{
    return suffixCharacters(s, 1);
}

// --- White space and line breaks ---

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c)
{
    return !isNewline(c) && u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool isWhitespaceOrNewline(char32_t c)
{
    return isNewline(c) || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

namespace {

// Every character of both sets lies in the BMP, so UTF-16 units suffice.
template <class Pred>
QString trimmedBy(const QString& s, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && pred(char32_t(s.at(begin).unicode())))
        ++begin;
    while (end > begin && pred(char32_t(s.at(end - 1).unicode())))
        --end;
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

} // namespace

QString trimmedWhitespace(const QString& s)
{
    return trimmedBy(s, isWhitespace);
}

QString trimmedWhitespaceAndNewlines(const QString& s)
{
    return trimmedBy(s, isWhitespaceOrNewline);
}

bool isBlank(const QString& s)
{
    for (QChar c : s) {
        if (!isWhitespaceOrNewline(c.unicode()))
            return false;
    }
    return true;
}

// --- Normalisation and comparison ---

namespace {

using NormalizerGetter = const icu::Normalizer2* (*)(UErrorCode&);

QString normalized(const QString& s, NormalizerGetter getter)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = getter(status);
    if (U_FAILURE(status) || normalizer == nullptr)
        return s;
    const icu::UnicodeString source(false, uchars(s), int32_t(s.size()));
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return s;
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(source, status);
    return U_SUCCESS(status) ? fromIcu(result) : s;
}

} // namespace

QString nfc(const QString& s)
{
    return normalized(s, &icu::Normalizer2::getNFCInstance);
}

bool isNfc(const QString& s)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr)
        return false;
    const icu::UnicodeString source(false, uchars(s), int32_t(s.size()));
    const bool normalizedAlready = normalizer->isNormalized(source, status);
    return U_SUCCESS(status) && normalizedAlready;
}

QString composedForDisplay(const QString& s)
{
    struct Filtered {
        std::unique_ptr<icu::UnicodeSet> set;
        std::unique_ptr<icu::FilteredNormalizer2> normalizer;
    };
    // Built once, read-only afterwards: safe to share between threads.
    static const Filtered filtered = [] {
        Filtered f;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfcInstance = icu::Normalizer2::getNFCInstance(status);
        f.set = std::make_unique<icu::UnicodeSet>(
            icu::UnicodeString(u"[^\\uF900-\\uFAFF\\U0002F800-\\U0002FA1F]"), status);
        if (U_SUCCESS(status) && nfcInstance) {
            f.set->freeze();
            f.normalizer = std::make_unique<icu::FilteredNormalizer2>(*nfcInstance, *f.set);
        }
        return f;
    }();
    if (!filtered.normalizer)
        return s;
    const icu::Normalizer2& normalizer = *filtered.normalizer;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(false, uchars(s), int32_t(s.size()));
    if (normalizer.isNormalized(source, status) && U_SUCCESS(status))
        return s;
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer.normalize(source, status);
    return U_SUCCESS(status) ? fromIcu(result) : s;
}

QString nfd(const QString& s)
{
    return normalized(s, &icu::Normalizer2::getNFDInstance);
}

QString nfkc(const QString& s)
{
    return normalized(s, &icu::Normalizer2::getNFKCInstance);
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || nfc(a) == nfc(b);
}

int compareScalars(const QString& a, const QString& b)
{
    const int32_t r = u_strCompare(uchars(a), int32_t(a.size()), uchars(b), int32_t(b.size()), true);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

// One collator per locale is built once (that is the costly part); each
// thread compares with its own clone, since a collator is not meant to be
// used from several threads at once.
icu::Collator* collatorFor(const std::string& localeName)
{
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> perThread;
    auto found = perThread.find(localeName);
    if (found != perThread.end())
        return found->second.get();

    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::Collator>> prototypes;
    std::unique_ptr<icu::Collator> clone;
    {
        std::lock_guard lock(mutex);
        auto& prototype = prototypes[localeName];
        if (!prototype) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> created(
                icu::Collator::createInstance(icu::Locale::createCanonical(localeName.c_str()), status));
            if (U_SUCCESS(status) && created) {
                created->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
                if (U_SUCCESS(status))
                    prototype = std::move(created);
            }
        }
        if (prototype)
            clone.reset(prototype->clone());
    }
    icu::Collator* result = clone.get();
    perThread[localeName] = std::move(clone);
    return result;
}

} // namespace

namespace {

icu::Collator* numericCollatorFor(const QString& locale)
{
    QString localeName = locale.isEmpty() ? QLocale::system().name() : locale;
    // Under LANG=C, ICU would choose en_US_POSIX, whose collation is code-point
    // order ("B" before "a"); the root collation is what a file manager shows.
    if (localeName == QLatin1String("C") || localeName == QLatin1String("POSIX"))
        localeName.clear();
    return collatorFor(localeName.toStdString());
}

} // namespace

std::optional<QList<QByteArray>> numericCollationKeys(const QStringList& texts, const QString& locale)
{
    icu::Collator* collator = numericCollatorFor(locale);
    if (collator == nullptr)
        return std::nullopt;
    QList<QByteArray> keys;
    keys.reserve(texts.size());
    for (const QString& t : texts) {
        QByteArray key(64, Qt::Uninitialized);
        int32_t needed = collator->getSortKey(uchars(t), int32_t(t.size()), reinterpret_cast<uint8_t*>(key.data()),
                                              int32_t(key.size()));
        if (needed > key.size()) {
            key.resize(needed);
            needed = collator->getSortKey(uchars(t), int32_t(t.size()), reinterpret_cast<uint8_t*>(key.data()),
                                          int32_t(key.size()));
        }
        if (needed <= 0)
            return std::nullopt;
        key.resize(needed);
        keys.append(std::move(key));
    }
    return keys;
}

int numericCollationCompare(const QString& a, const QString& b, const QString& locale)
{
    icu::Collator* collator = numericCollatorFor(locale);
    if (collator == nullptr)
        return compareScalars(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compare(uchars(a), int32_t(a.size()), uchars(b), int32_t(b.size()), status);
    if (U_FAILURE(status))
        return compareScalars(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// --- Character predicates ---

bool isLetter(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isPunctuation(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0;
}

bool isSymbol(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_S_MASK) != 0;
}

namespace {

bool hasScript(char32_t c, UScriptCode script)
{
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode actual = uscript_getScript(UChar32(c), &status);
    return U_SUCCESS(status) && actual == script;
}

} // namespace

bool isHan(char32_t c)
{
    return hasScript(c, USCRIPT_HAN);
}

bool isHiragana(char32_t c)
{
    return hasScript(c, USCRIPT_HIRAGANA);
}

bool isKatakana(char32_t c)
{
    return hasScript(c, USCRIPT_KATAKANA);
}

char32_t firstScalar(QStringView s)
{
    if (s.isEmpty())
        return 0;
    const QChar c = s.front();
    if (c.isHighSurrogate() && s.size() > 1 && s.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, s.at(1));
    return c.unicode();
}

std::u32string scalars(const QString& s)
{
    std::u32string result;
    result.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            result.push_back(QChar::surrogateToUcs4(c, s.at(i + 1)));
            ++i;
        } else {
            result.push_back(c.unicode());
        }
    }
    return result;
}

QString fromScalars(const std::u32string& s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

// --- Numbers, identifiers, bytes ---

namespace {

// Rounds the shortest decimal text that reads back as `value` rather than the
// binary value itself: 2.675 is stored as 2.67499999…, yet a user who sees
// 2.675 expects 2.68.
std::string roundedDecimal(double value, int fractionDigits)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    fractionDigits = std::max(fractionDigits, 0);

    char buffer[400];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                         std::chars_format::fixed);
    std::string digits(buffer, ec == std::errc() ? ptr : buffer);
    const auto point = digits.find('.');
    std::string integral = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);

    bool roundUp = false;
    if (fraction.size() > size_t(fractionDigits)) {
        roundUp = fraction[size_t(fractionDigits)] >= '5';
        fraction.resize(size_t(fractionDigits));
    } else {
        fraction.append(size_t(fractionDigits) - fraction.size(), '0');
    }
    if (roundUp) {
        std::string all = integral + fraction;
        int i = int(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[size_t(i)] == '9') {
                all[size_t(i)] = '0';
            } else {
                ++all[size_t(i)];
                break;
            }
        }
        if (i < 0)
            all.insert(all.begin(), '1');
        integral = all.substr(0, all.size() - fraction.size());
        fraction = all.substr(all.size() - fraction.size());
    }

    const bool zero = integral.find_first_not_of('0') == std::string::npos
                      && fraction.find_first_not_of('0') == std::string::npos;
    std::string result = (value < 0 && !zero) ? "-" : "";
    result += integral;
    if (fractionDigits > 0)
        result += "." + fraction;
    return result;
}

} // namespace

QString formatNumber(double value, int fractionDigits)
{
    return QString::fromLatin1(roundedDecimal(value, fractionDigits));
}

QString formatNumberTrimmed(double value, int maxFractionDigits)
{
    QString s = formatNumber(value, maxFractionDigits);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

double roundHalfAwayFromZero(double value, int fractionDigits)
{
    if (!std::isfinite(value))
        return value;
    const std::string s = roundedDecimal(value, fractionDigits);
    double result = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), result);
    (void)ptr;
    return ec == std::errc() ? result : value;
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Pre-flight for the exact length; ICU reports ill-formed input (overlong
    // forms, surrogates, truncated or stray bytes) as U_INVALID_CHAR_FOUND.
    u_strFromUTF8(nullptr, 0, &length, bytes.constData(), int32_t(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    QString result(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(result.data()), length, &length, bytes.constData(),
                  int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

} // namespace veskaro::text
