// SPDX-License-Identifier: MIT
#include "core/platform/user_defaults.h"

namespace veskaro {

namespace {

// Reads settings as one expected type. Each typed read takes the variant from the virtual value()
// and passes it to one shared helper, which copies the content out only when the variant holds
// exactly that type. No text is parsed and no number is turned into a Boolean.
template <class T>
std::optional<T> typed(const std::optional<UserDefaults::Value>& v)
{
    if (v) {
        if (const T* p = std::get_if<T>(&*v))
            return *p;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    return typed<bool>(value(key));
}

std::optional<qint64> UserDefaults::intValue(const QString& key) const
{
    return typed<qint64>(value(key));
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const auto v = value(key);
    // The integer is tried first, so a stored qint64 of 3 reads as 3.0; beyond 2^53 the widening
    // may round.
    if (const auto i = typed<qint64>(v))
        return double(*i);
    return typed<double>(v);
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    return typed<QString>(value(key));
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const
{
    return typed<QDateTime>(value(key));
}

std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const
{
    return typed<QStringList>(value(key));
}

} // namespace veskaro
