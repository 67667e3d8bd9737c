// SPDX-License-Identifier: MIT
#include "core/kit/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include "core/kit/dates.h"
#include "core/kit/text.h"

namespace veskaro::json {

namespace {

// An empty base gives the bare key, so members of the top object carry no leading dot; base
// "members.3" and key "pattern" give "members.3.pattern".
QString memberPath(const QString& base, const QString& key)
{
    return base.isEmpty() ? key : base + QLatin1Char('.') + key;
}

// The numeric, case-insensitive key order: letters compare case-folded, runs of digits by their numeric value, and keys
// equal under those rules fall back to a literal comparison so the order is total.
char16_t foldCase(char16_t c)
{
    // ASCII capitals fold by adding 0x20 ('A' 0x41 becomes 'a' 0x61). Everything else is folded
    // one UTF-16 unit at a time, so letters stored as surrogate pairs keep their case.
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    return QChar(c).toCaseFolded().unicode();
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Returns -1, 0 or 1. Each string has its own cursor because matching digit runs may differ in
// length. A result of 0 does not mean the strings are identical: "a01" and "A1" compare as 0, and
// the caller has to break that tie.
int numericCaseInsensitiveCompare(const QString& a, const QString& b)
{
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        // Runs are compared as numbers only when both sides stand at a digit; a digit against a
        // letter goes through the single-unit comparison further down.
        if (isAsciiDigit(pa[i]) && isAsciiDigit(pb[j])) {
            qsizetype ei = i, ej = j;
            while (ei < na && isAsciiDigit(pa[ei]))
                ++ei;
            while (ej < nb && isAsciiDigit(pb[ej]))
                ++ej;
            qsizetype si = i, sj = j; // skip leading zeros: equal values compare equal
            // Stopping one short of the run's end keeps the last digit even if it is a zero, so
            // "000" is reduced to "0" and not to nothing.
            while (si < ei - 1 && pa[si] == u'0')
                ++si;
            while (sj < ej - 1 && pb[sj] == u'0')
                ++sj;
            // With leading zeros gone, the longer run is the larger number: "10" beats "9" by two
            // digits to one. Nothing is converted to an integer, so a run of any length works
            // without overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // For equal lengths the first differing digit decides, as in "123" before "129".
            for (qsizetype k = 0; k < ei - si; ++k) {
                if (pa[si + k] != pb[sj + k])
                    return pa[si + k] < pb[sj + k] ? -1 : 1;
            }
            // Both cursors jump past their whole run, leading zeros included, so they may advance
            // by different amounts.
            i = ei;
            j = ej;
            continue;
        }
        const char16_t ca = foldCase(pa[i]);
        const char16_t cb = foldCase(pb[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // At most one string has characters left here, and the one that ended first sorts first: "a"
    // before "a1".
    if (i < na || j < nb)
        return i < na ? 1 : -1;
    return 0;
}

// Keys that differ only in case or leading zeros are still told apart here: "a01" comes before
// "a1" because '0' is below '1', and "A1" before "a1".
bool numericCaseInsensitiveLess(const QString& a, const QString& b)
{
    const int c = numericCaseInsensitiveCompare(a, b);
    if (c != 0)
        return c < 0;
    return a < b; // forced ordering: literal UTF-16 order
}

// UTF-8 byte order is Unicode-scalar order; QString's own operator< compares
// UTF-16 units and would put U+E000..U+FFFF after the supplementary planes.
bool unicodeScalarLess(const QString& a, const QString& b)
{
    // For example U+FF5E encodes as EF BD 9E and U+1F600 as F0 9F 98 80, so the first sorts lower;
    // as UTF-16 the unit 0xD83D would put the second one first.
    return a.toUtf8() < b.toUtf8();
}

// The stored files' number form: the shortest digits that read back to the
// same double, in decimal notation unless the decimal exponent is below -4 or
// the magnitude above 2^53, then "1e-05" / "1.5e+21" (at least two exponent
// digits).
void writeDouble(QByteArray& out, double d)
{
    if (!std::isfinite(d)) {
        // JSON has no such numbers. Written as null so the document stays
        // readable.
        out += "null";
        return;
    }
    // -0.0 also equals 0, so the sign has to be taken from signbit to keep it in the output.
    if (d == 0) {
        out += std::signbit(d) ? "-0" : "0";
        return;
    }
    char buf[64];
    // Without a precision argument, to_chars yields the shortest digits that round-trip. The
    // longest such result has 24 characters, so the buffer cannot run out. The output has no
    // terminating zero, which is why the string is built from a pointer pair.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    // atoi accepts the sign and the leading zero of the exponent: "1.5e+21" gives 21 and "1e-05"
    // gives -5.
    const int exp10 = std::atoi(sci.c_str() + ePos + 1); // value = d.ddd × 10^exp10
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    // The point sits before the first digit: 0.ddd × 10^e.
    const int pointExponent = exp10 + 1;
    if (negative)
        out += '-';
    // pointExponent is one more than exp10, so "below -3" here means a decimal exponent below -4:
    // 0.0001 stays decimal, 0.00001 becomes "1e-05". Exactly 2^53 is still written in decimal
    // because the comparison is strict.
    if (pointExponent < -3 || std::fabs(d) > 0x1.0p53) {
        out += digits[0];
        // A single digit takes no point: 1e21 becomes "1e+21", while 1.5e21 has the digits "15"
        // and becomes "1.5e+21".
        if (digits.size() > 1) {
            out += '.';
            out += QByteArray::fromStdString(digits.substr(1));
        }
        out += 'e';
        out += exp10 < 0 ? '-' : '+';
        const int a = std::abs(exp10);
        // Pads a one-digit exponent to two digits; longer exponents are written as they are.
        if (a < 10)
            out += '0';
        out += QByteArray::number(a);
        return;
    }
    const int n = int(digits.size());
    // The value is below 1, so zeros fill the gap after the point. 0.05 has the digit "5" and
    // pointExponent -1, which gives "0." then one zero then "5".
    if (pointExponent <= 0) {
        out += "0.";
        out += QByteArray(-pointExponent, '0');
        out += QByteArray::fromStdString(digits);
    } else if (pointExponent >= n) {
        // The digits end at or before the point, so zeros fill up the integer part and no point is
        // written: 300 has the digit "3" and pointExponent 3, giving "3" and two zeros.
        out += QByteArray::fromStdString(digits);
        out += QByteArray(pointExponent - n, '0');
    } else {
        // The point falls inside the digits: 787000000.5 has ten digits and pointExponent 9, so
        // nine go before the point and one after it.
        out += QByteArray::fromStdString(digits.substr(0, pointExponent));
        out += '.';
        out += QByteArray::fromStdString(digits.substr(pointExponent));
    }
}

void writeEscapedUnit(QByteArray& out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}

// Characters that need no escape are collected as a run and converted in one go; an escape first
// flushes the run and then starts a new one behind itself. For a"b this copies a, writes the
// escaped quote, and the last flush copies b.
void writeString(QByteArray& out, const QString& s, bool escapeSlash)
{
    out += '"';
    const QStringView view(s);
    const qsizetype n = view.size();
    qsizetype run = 0; // start of the characters copied as they are
    // Copies the pending run up to, but not including, end. It does not move run, so each caller
    // inside the loop must set run to i + 1 afterwards, or the same characters would be written
    // twice.
    auto flush = [&](qsizetype end) {
        if (end > run)
            out += view.mid(run, end - run).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = view[i].unicode();
        const char* escape = nullptr;
        switch (c) {
        case u'"': escape = "\\\""; break;
        case u'\\': escape = "\\\\"; break;
        // With escapeSlash off the pointer stays null and the slash simply remains part of the
        // run.
        case u'/': escape = escapeSlash ? "\\/" : nullptr; break;
        case u'\b': escape = "\\b"; break;
        case u'\f': escape = "\\f"; break;
        case u'\n': escape = "\\n"; break;
        case u'\r': escape = "\\r"; break;
        case u'\t': escape = "\\t"; break;
        default: break;
        }
        if (escape) {
            flush(i);
            out += escape;
            run = i + 1;
        } else if (c < 0x20) {
            flush(i);
            writeEscapedUnit(out, c);
            run = i + 1;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(view[i + 1].unicode())) {
            // Steps over the low half so that the pair stays together in one run; converted
            // separately, neither half would have a valid UTF-8 form.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; read from an escape, it is
            // written back as the same escape rather than changed.
            flush(i);
            writeEscapedUnit(out, c);
            run = i + 1;
        }
    }
    // Writes whatever follows the last escape, or the whole string if there was none.
    flush(n);
    out += '"';
}

// Walks a Value tree depth first and appends to one buffer: write() picks the overload for the
// held type, and the container overloads call write() again for their children. The depth affects
// indentation only. The buffer is never cleared, so each document needs a new Writer.
class Writer {
public:
    Writer(const WriteOptions& options) : m_options(options) {}

    void write(const Value& v, int depth)
    {
        // The generic lambda passes on the exact type held, so overload resolution needs no
        // conversion and a bool cannot end up as an integer or an integer as a double.
        std::visit([&](const auto& x) { writeAlternative(x, depth); }, v.variant());
    }

    QByteArray out;

private:
    // Called with depth + 1 before each child and with the container's own depth before the
    // closing bracket.
    void newline(int depth)
    {
        out += '\n';
        out += QByteArray(depth * 2, ' ');
    }

    void writeAlternative(std::nullptr_t, int) { out += "null"; }
    void writeAlternative(bool b, int) { out += b ? "true" : "false"; }
    void writeAlternative(qint64 i, int) { out += QByteArray::number(i); }
    void writeAlternative(double d, int) { writeDouble(out, d); }
    void writeAlternative(const QString& s, int) { writeString(out, s, m_options.escapeSlash); }

    // An empty container in pretty mode is "[", a line break, an empty line and the closing bracket at the container's indent.
    void writeAlternative(const Value::Array& a, int depth)
    {
        out += '[';
        bool first = true;
        for (const Value& e : a) {
            if (!first)
                out += ',';
            first = false;
            if (m_options.pretty)
                newline(depth + 1);
            write(e, depth + 1);
        }
        // An empty array at depth 0 gets one break here and one from newline(), which makes the
        // empty line between the brackets.
        if (m_options.pretty) {
            if (a.empty())
                out += '\n';
            newline(depth);
        }
        out += ']';
    }

    // Sorts pointers to the members instead of the members themselves, so the tree being written
    // stays untouched and no subtree is copied. Duplicate keys are not merged; each one is
    // written.
    void writeAlternative(const Value::Object& o, int depth)
    {
        std::vector<const std::pair<QString, Value>*> members;
        members.reserve(o.size());
        for (const auto& m : o)
            members.push_back(&m);
        // keyOrder has no effect unless sortKeys is set; otherwise members come out in the order
        // they were added.
        if (m_options.sortKeys) {
            const auto less = m_options.keyOrder == KeyOrder::NumericCaseInsensitive ? numericCaseInsensitiveLess
                                                                                     : unicodeScalarLess;
            // A stable sort leaves members with equal keys in the order they were added, so the
            // output stays deterministic.
            std::stable_sort(members.begin(), members.end(),
                             [less](auto* a, auto* b) { return less(a->first, b->first); });
        }
        out += '{';
        bool first = true;
        for (const auto* m : members) {
            if (!first)
                out += ',';
            first = false;
            if (m_options.pretty)
                newline(depth + 1);
            writeString(out, m->first, m_options.escapeSlash);
            out += m_options.pretty ? " : " : ":";
            write(m->second, depth + 1);
        }
        if (m_options.pretty) {
            if (o.empty())
                out += '\n';
            newline(depth);
        }
        out += '}';
    }

    WriteOptions m_options;
};

} // namespace

// The strict decoding serves only as a check: its result is dropped and Qt parses the original
// bytes. Failures are returned as values, and their messages hold an offset and Qt's own error
// text, not document content.
Expected<QJsonValue, ParseError> parse(const QByteArray& bytes)
{
    // QJsonDocument::fromJson replaces malformed bytes with U+FFFD without a
    // word, so a damaged file would load with altered strings.
    if (!text::decodeUtf8Strict(bytes))
        return unexpected(ParseError{QStringLiteral("invalid UTF-8")});
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return unexpected(ParseError{QStringLiteral("invalid JSON at offset %1: %2")
                                         .arg(error.offset)
                                         .arg(error.errorString())});
    if (doc.isObject())
        return QJsonValue(doc.object());
    if (doc.isArray())
        return QJsonValue(doc.array());
    return unexpected(ParseError{QStringLiteral("expected an object or an array at the top")});
}

// MARK: ObjectReader

ObjectReader::ObjectReader(QJsonObject object, QString path)
    : m_object(std::move(object)), m_path(std::move(path))
{
}

// Later messages are dropped so that error() names the first problem met. ok() depends on whether
// a message was set, not on its text, so even an empty one counts as a failure.
void ObjectReader::fail(const QString& message)
{
    if (!m_error)
        m_error = message;
}

// Null is treated like a missing key, matching readOptional(); required() relies on the two
// agreeing.
bool ObjectReader::has(const QString& key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

namespace {

// There are three outcomes: an absent or null member gives nullopt without an error, a failed
// check gives nullopt and records an error on the reader, and otherwise convert supplies the
// value. convert runs only after check has passed, so it need not handle other types.
template <class T, class Check, class Convert>
std::optional<T> readOptional(const QJsonObject& object, const QString& path, const QString& key,
                              ObjectReader& reader, const char* expected, Check check, Convert convert)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    const QJsonValue v = *it;
    if (!check(v)) {
        reader.fail(memberPath(path, key) + QStringLiteral(": expected ") + QLatin1String(expected));
        return std::nullopt;
    }
    return convert(v);
}

bool isIntegral(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    if (v.toVariant().typeId() == QMetaType::LongLong)
        return true;
    const double d = v.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude fits.
    return std::isfinite(d) && std::trunc(d) == d && d >= -0x1.0p63 && d < 0x1.0p63;
}

// Call it only after isIntegral() has passed, since casting an out-of-range double is undefined.
// Integers bypass double because it is exact only up to 2^53: 9007199254740993 would come back as
// 9007199254740992.
qint64 toInteger(const QJsonValue& v)
{
    if (v.toVariant().typeId() == QMetaType::LongLong)
        return v.toVariant().toLongLong();
    return qint64(v.toDouble());
}

} // namespace

std::optional<QString> ObjectReader::optString(const QString& key)
{
    return readOptional<QString>(
        m_object, m_path, key, *this, "a string", [](const QJsonValue& v) { return v.isString(); },
        [](const QJsonValue& v) { return v.toString(); });
}

std::optional<bool> ObjectReader::optBool(const QString& key)
{
    return readOptional<bool>(
        m_object, m_path, key, *this, "a Boolean", [](const QJsonValue& v) { return v.isBool(); },
        [](const QJsonValue& v) { return v.toBool(); });
}

std::optional<qint64> ObjectReader::optInt(const QString& key)
{
    return readOptional<qint64>(m_object, m_path, key, *this, "an integer", isIntegral, toInteger);
}

std::optional<double> ObjectReader::optDouble(const QString& key)
{
    return readOptional<double>(
        m_object, m_path, key, *this, "a number", [](const QJsonValue& v) { return v.isDouble(); },
        [](const QJsonValue& v) { return v.toDouble(); });
}

// The check performs the conversion too, so a number that gives no valid date is reported as an
// error instead of being returned as an invalid QDateTime.
std::optional<QDateTime> ObjectReader::optDate(const QString& key)
{
    return readOptional<QDateTime>(
        m_object, m_path, key, *this, "a date (a number)",
        [](const QJsonValue& v) { return v.isDouble() && dates::fromReferenceSeconds(v.toDouble()).isValid(); },
        [](const QJsonValue& v) { return dates::fromReferenceSeconds(v.toDouble()); });
}

// One element that is not a string rejects the whole array, and the error names the array's key,
// not the element. An empty array passes and gives an empty list, which differs from the nullopt
// of an absent member.
std::optional<QStringList> ObjectReader::optStringArray(const QString& key)
{
    return readOptional<QStringList>(
        m_object, m_path, key, *this, "an array of strings",
        [](const QJsonValue& v) {
            if (!v.isArray())
                return false;
            // Named so that begin() and end() refer to the same array.
            const QJsonArray a = v.toArray();
            return std::all_of(a.begin(), a.end(), [](const QJsonValue& e) { return e.isString(); });
        },
        [](const QJsonValue& v) {
            QStringList list;
            for (const QJsonValue& e : v.toArray())
                list << e.toString();
            return list;
        });
}

// Only the member itself is checked to be an array; the types of its elements are left to the
// caller.
std::optional<QJsonArray> ObjectReader::optArray(const QString& key)
{
    return readOptional<QJsonArray>(
        m_object, m_path, key, *this, "an array", [](const QJsonValue& v) { return v.isArray(); },
        [](const QJsonValue& v) { return v.toArray(); });
}

std::optional<QJsonObject> ObjectReader::optObject(const QString& key)
{
    return readOptional<QJsonObject>(
        m_object, m_path, key, *this, "an object", [](const QJsonValue& v) { return v.isObject(); },
        [](const QJsonValue& v) { return v.toObject(); });
}

namespace {

// An empty v has two possible causes, and present tells them apart: an absent or null member is
// reported as missing here, while a wrong type was already reported by readOptional(). Either way
// the fallback is returned and reading goes on, so the result means nothing until ok() has been
// checked.
template <class T>
T required(ObjectReader& reader, const QString& path, const QString& key, std::optional<T> v, bool present,
           T fallback = T())
{
    if (v)
        return *v;
    if (!present)
        reader.fail(memberPath(path, key) + QStringLiteral(": missing"));
    return fallback;
}

} // namespace

QString ObjectReader::string(const QString& key)
{
    return required(*this, m_path, key, optString(key), has(key));
}

// A failed read gives false, which looks the same as a stored false; only ok() distinguishes them.
bool ObjectReader::boolean(const QString& key)
{
    return required(*this, m_path, key, optBool(key), has(key), false);
}

// The type is spelled out because a plain 0 is an int and would clash with qint64 when T is
// deduced.
qint64 ObjectReader::integer(const QString& key)
{
    return required<qint64>(*this, m_path, key, optInt(key), has(key), 0);
}

double ObjectReader::number(const QString& key)
{
    return required<double>(*this, m_path, key, optDouble(key), has(key), 0.0);
}

// On failure this is a default-constructed QDateTime, which is not valid.
QDateTime ObjectReader::date(const QString& key)
{
    return required(*this, m_path, key, optDate(key), has(key));
}

QJsonArray ObjectReader::array(const QString& key)
{
    return required(*this, m_path, key, optArray(key), has(key));
}

QJsonObject ObjectReader::object(const QString& key)
{
    return required(*this, m_path, key, optObject(key), has(key));
}

// MARK: Value

Value Value::date(const QDateTime& t)
{
    return Value(dates::toReferenceSeconds(t));
}

// Keeps the list's order; an empty list becomes an empty array, not null.
Value Value::stringArray(const QStringList& list)
{
    Array a;
    a.reserve(size_t(list.size()));
    for (const QString& s : list)
        a.emplace_back(s);
    return Value(std::move(a));
}

// Copies the tree recursively. Null and undefined both become null.
Value Value::fromQt(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return Value();
    case QJsonValue::Bool:
        return Value(v.toBool());
    case QJsonValue::Double:
        // Keeps integers as qint64, so large ones do not lose digits by passing through double.
        if (v.toVariant().typeId() == QMetaType::LongLong)
            return Value(v.toVariant().toLongLong());
        return Value(v.toDouble());
    case QJsonValue::String:
        return Value(v.toString());
    case QJsonValue::Array: {
        Array a;
        for (const QJsonValue& e : v.toArray())
            a.push_back(fromQt(e));
        return Value(std::move(a));
    }
    case QJsonValue::Object: {
        Object o;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.emplace_back(it.key(), fromQt(it.value()));
        return Value(std::move(o));
    }
    }
    return Value();
}

// Does not look for an existing key, so adding the same key twice stores two members. On a Value
// that is not an object, debug builds assert; otherwise the call leaves it unchanged.
Value& Value::add(const QString& key, Value v)
{
    Q_ASSERT(std::holds_alternative<Object>(m_v));
    if (auto* o = std::get_if<Object>(&m_v))
        o->emplace_back(key, std::move(v));
    return *this;
}

QByteArray write(const Value& v, WriteOptions options)
{
    Writer writer(options);
    writer.write(v, 0);
    return writer.out;
}

// keyOrder is left at its default, UnicodeScalars. With distinct keys the bytes do not depend on
// the order members were added in: b = 1 then a = 2 gives {"a":2,"b":1}.
QByteArray writeCanonical(const Value& v)
{
    return write(v, WriteOptions{.pretty = false, .sortKeys = true, .escapeSlash = false});
}

} // namespace veskaro::json
