// SPDX-License-Identifier: MIT
// A value that arrives once and can be awaited from a QCoro task: the bridge
// from Qt's signals and the clock's callbacks to coroutines. The first set()
// wins; later ones are dropped, so racing parties need no further claim.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace veskaro {

template <class T>
class OneShot {
    // Declared before Awaiter names it: a nested class's member types are
    // looked up where they are written, not at the end of the class.
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    // Returns whether this call delivered the value. Resumes the waiting
    // coroutine, if any, on the calling thread before it returns.
    bool set(T value) const
    {
        if (m_state->value)
            return false;
        m_state->value.emplace(std::move(value));
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
        return true;
    }
    [[nodiscard]] bool isSet() const { return m_state->value.has_value(); }
    [[nodiscard]] const std::optional<T>& peek() const { return m_state->value; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        T await_resume() { return std::move(*state->value); }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace veskaro
