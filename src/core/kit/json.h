// SPDX-License-Identifier: MIT
// JSON as the stored files need it.
//
// Reading is strict per member: a member of the wrong type is an error, null
// counts as absent, unknown members are ignored. Writing keeps the layouts the
// stored files use, which QJsonDocument cannot produce: two-space pretty print
// with " : " between key and value, members sorted or in a given order, "/"
// escaped or not, and a canonical compact form.
#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "core/kit/expected.h"

namespace veskaro::json {

struct ParseError {
    QString message; // log-safe: never quotes the document
};

// Parses a whole document (object or array at the top). Invalid UTF-8 is an error.
[[nodiscard]] Expected<QJsonValue, ParseError> parse(const QByteArray& bytes);

// Reads members of one object with per-member type checks. The first problem
// is kept (`error()`), later reads still answer; check ok() at the end.
class ObjectReader {
public:
    explicit ObjectReader(QJsonObject object, QString path = {});

    [[nodiscard]] std::optional<QString> optString(const QString& key);
    [[nodiscard]] QString string(const QString& key);   // required
    [[nodiscard]] std::optional<bool> optBool(const QString& key);
    [[nodiscard]] bool boolean(const QString& key);      // required
    // Integers must be integral numbers within range.
    [[nodiscard]] std::optional<qint64> optInt(const QString& key);
    [[nodiscard]] qint64 integer(const QString& key);    // required
    [[nodiscard]] std::optional<double> optDouble(const QString& key);
    [[nodiscard]] double number(const QString& key);     // required
    // Dates stored as seconds since 2001-01-01 (a number).
    [[nodiscard]] std::optional<QDateTime> optDate(const QString& key);
    [[nodiscard]] QDateTime date(const QString& key);    // required
    [[nodiscard]] std::optional<QStringList> optStringArray(const QString& key);
    [[nodiscard]] std::optional<QJsonArray> optArray(const QString& key);
    [[nodiscard]] QJsonArray array(const QString& key);  // required
    [[nodiscard]] std::optional<QJsonObject> optObject(const QString& key);
    [[nodiscard]] QJsonObject object(const QString& key); // required
    [[nodiscard]] bool has(const QString& key) const;   // present and not null

    [[nodiscard]] bool ok() const { return !m_error.has_value(); }
    // "members.3.pattern: expected a string" — names keys, never values.
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    void fail(const QString& message);

private:
    QJsonObject m_object;
    QString m_path;
    std::optional<QString> m_error;
};

// An ordered JSON tree for writing: objects keep the order their members were
// added in (unless the writer sorts them), numbers keep integer vs double.
class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<std::pair<QString, Value>>;

    Value() : m_v(nullptr) {}
    Value(std::nullptr_t) : m_v(nullptr) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(qint64(i)) {}
    Value(qint64 i) : m_v(i) {}
    // Other integer types (std::int64_t is `long`, not qint64, on Linux), so
    // that they do not fall ambiguously between bool, int and double.
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, int> && !std::same_as<I, qint64>)
    Value(I i) : m_v(qint64(i))
    {
    }
    Value(double d) : m_v(d) {}
    Value(const QString& s) : m_v(s) {}
    Value(const char* s) : m_v(QString::fromUtf8(s)) {}
    Value(Array a) : m_v(std::move(a)) {}
    Value(Object o) : m_v(std::move(o)) {}
    static Value date(const QDateTime& t); // seconds since 2001-01-01, as a double
    static Value stringArray(const QStringList& list);
    // From Qt's tree (object members come out in Qt's order, which is sorted).
    static Value fromQt(const QJsonValue& v);

    // Appends a member (objects only); returns *this for chaining.
    Value& add(const QString& key, Value v);
    // Appends only when `v` holds a value.
    template <class T>
    Value& addOptional(const QString& key, const std::optional<T>& v)
    {
        if (v)
            add(key, Value(*v));
        return *this;
    }

    const auto& variant() const { return m_v; }

private:
    std::variant<std::nullptr_t, bool, qint64, double, QString, Array, Object> m_v;
};

inline Value object() { return Value(Value::Object{}); }

// How sorted members are ordered. Stored files use one of two orders: the keys'
// UTF-8 bytes (Unicode-scalar order), or a numeric, case-insensitive order —
// "a2" before "a10", "b" before "C", keys equal under those rules ordered
// literally so the order is total.
enum class KeyOrder { UnicodeScalars, NumericCaseInsensitive };

struct WriteOptions {
    bool pretty = true;        // two-space indent, "key" : value, one member per line
    bool sortKeys = false;     // members in `keyOrder` instead of the order they were added in
    bool escapeSlash = true;   // "/" written as "\/"
    KeyOrder keyOrder = KeyOrder::UnicodeScalars;
};

// Doubles are written in their shortest round-trip form ("0.1", "787000000.5");
// integral doubles without a fraction ("3"); beyond 2^53 or below 1e-4 in
// exponent form ("1e+21", "1e-05"), as the stored files have them. An empty
// container in pretty mode is "{", an empty line, "}". No trailing newline.
[[nodiscard]] QByteArray write(const Value& v, WriteOptions options = {});
// Canonical compact form: no white space, keys in Unicode-scalar order, "/" not
// escaped.
[[nodiscard]] QByteArray writeCanonical(const Value& v);

} // namespace veskaro::json
