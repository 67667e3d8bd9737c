// SPDX-License-Identifier: MIT
// A value or an error, returned across module boundaries instead of throwing.
// (std::expected arrives with C++23; this is the small part of it we use.)
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QtGlobal>

namespace veskaro {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error)
{
    return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(const T& value) : m_v(std::in_place_index<0>, value) {}
    Expected(T&& value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> e) : m_v(std::in_place_index<1>, std::move(e.error)) {}

    bool hasValue() const { return m_v.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { Q_ASSERT(hasValue()); return std::get<0>(m_v); }
    const T& value() const& { Q_ASSERT(hasValue()); return std::get<0>(m_v); }
    T&& value() && { Q_ASSERT(hasValue()); return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { Q_ASSERT(!hasValue()); return std::get<1>(m_v); }
    E& error() { Q_ASSERT(!hasValue()); return std::get<1>(m_v); }

    T valueOr(T fallback) const { return hasValue() ? std::get<0>(m_v) : std::move(fallback); }

private:
    std::variant<T, E> m_v;
};

// Success without a value.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> e) : m_error(std::move(e.error)) {}

    bool hasValue() const { return !m_error.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const E& error() const { Q_ASSERT(m_error); return *m_error; }

private:
    std::optional<E> m_error;
};

} // namespace veskaro
