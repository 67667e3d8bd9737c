// SPDX-License-Identifier: MIT
// In-memory user defaults for tests: the same typed behaviour as the file,
// without touching the disk.
#pragma once

#include <map>

#include "core/platform/user_defaults.h"

namespace veskaro {

class FakeUserDefaults : public UserDefaults {
public:
    using UserDefaults::UserDefaults;

    [[nodiscard]] std::optional<Value> value(const QString& key) const override
    {
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }

    void setValue(const QString& key, const Value& value) override
    {
        ++m_writeCount;
        // A value stored over an entry that could not be read replaces it.
        unreadable.removeAll(key);
        const auto it = m_values.find(key);
        if (it != m_values.end() && it->second == value)
            return;
        m_values[key] = value;
        Q_EMIT changed(key);
    }

    void remove(const QString& key) override
    {
        ++m_writeCount;
        unreadable.removeAll(key);
        if (m_values.erase(key) > 0)
            Q_EMIT changed(key);
    }

    [[nodiscard]] QStringList keys() const override
    {
        QStringList out;
        for (const auto& [key, _] : m_values)
            out << key;
        return out;
    }

    [[nodiscard]] QStringList unreadableKeys() const override { return unreadable; }

    // Control side: keys stored in a form this version cannot read.
    QStringList unreadable;

    // Control side: how many sets and removals the code under test made,
    // including those that changed nothing.
    [[nodiscard]] int writeCount() const { return m_writeCount; }

private:
    std::map<QString, Value> m_values;
    int m_writeCount = 0;
};

} // namespace veskaro
