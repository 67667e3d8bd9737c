// SPDX-License-Identifier: MIT
// The user's settings in a JSON file, "$XDG_CONFIG_HOME/Veskaro/defaults.json",
// with each value's type written beside it:
//   { "key" : { "type" : "bool", "value" : true } }
// Types: "bool", "int", "double", "string", "date" (seconds since 2001-01-01),
// "stringArray". The file is read once; changes made within one turn of the
// event loop are written together, atomically (file 0600, folder 0700), and
// whatever is still unwritten goes to disk in flush() and in the destructor.
// A file that cannot be read or decoded is moved aside as
// "defaults.json.corrupt-<date>" and never overwritten. Main thread only.
#pragma once

#include <map>

#include <QJsonValue>

#include "core/platform/user_defaults.h"

namespace veskaro {

class JsonFileUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    explicit JsonFileUserDefaults(QString path = defaultPath(), QObject* parent = nullptr);
    ~JsonFileUserDefaults() override;

    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    void remove(const QString& key) override;
    [[nodiscard]] QStringList keys() const override;
    [[nodiscard]] QStringList unreadableKeys() const override;

    // Writes pending changes now. False when the file could not be written
    // (the changes stay pending and are tried again with the next change).
    bool flush();
    // False after a damaged file could not be moved aside: nothing is written
    // then, so the damaged file is never replaced.
    [[nodiscard]] bool isWritable() const { return m_writable; }

private:
    void load();
    void moveAside(const QString& reason);
    void scheduleWrite();

    QString m_path;
    std::map<QString, Value> m_values;
    // Entries of a type this version does not know, kept as they were.
    std::map<QString, QJsonValue> m_unknown;
    bool m_dirty = false;
    bool m_writeScheduled = false;
    bool m_writable = true;
};

} // namespace veskaro
