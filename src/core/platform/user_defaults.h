// SPDX-License-Identifier: MIT
// The user's settings, typed. Each value keeps its type (Boolean, integer,
// double, string, date, string array), because load rules depend on it: a
// setting stored as a string where a Boolean is expected loads differently.
#pragma once

#include <optional>
#include <variant>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace veskaro {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    using Value = std::variant<bool, qint64, double, QString, QDateTime, QStringList>;

    using QObject::QObject;
    ~UserDefaults() override = default;

    [[nodiscard]] virtual std::optional<Value> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const Value& value) = 0;
    virtual void remove(const QString& key) = 0;
    [[nodiscard]] virtual QStringList keys() const = 0;
    // Keys stored in a form this version cannot read (a type written by a
    // newer version, a damaged entry): they read as absent.
    [[nodiscard]] virtual QStringList unreadableKeys() const { return {}; }

    // Typed reads: nullopt when absent or stored with another type.
    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const;
    [[nodiscard]] std::optional<qint64> intValue(const QString& key) const;
    [[nodiscard]] std::optional<double> doubleValue(const QString& key) const; // integers widen
    [[nodiscard]] std::optional<QString> stringValue(const QString& key) const;
    [[nodiscard]] std::optional<QDateTime> dateValue(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> stringListValue(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const { return value(key).has_value(); }

    void setBool(const QString& key, bool v) { setValue(key, Value(v)); }
    void setInt(const QString& key, qint64 v) { setValue(key, Value(v)); }
    void setDouble(const QString& key, double v) { setValue(key, Value(v)); }
    void setString(const QString& key, const QString& v) { setValue(key, Value(v)); }
    void setDate(const QString& key, const QDateTime& v) { setValue(key, Value(v)); }
    void setStringList(const QString& key, const QStringList& v) { setValue(key, Value(v)); }

Q_SIGNALS:
    void changed(const QString& key);
};

} // namespace veskaro
