// SPDX-License-Identifier: MIT
// Lets only one run of an asynchronous operation be in progress: a request
// while one runs is dropped, not queued. Main thread only.
#pragma once

#include <optional>
#include <type_traits>

#include <QCoroTask>

namespace veskaro {

class SingleFlight {
public:
    [[nodiscard]] bool isRunning() const { return m_isRunning; }

    // Runs `operation` (a callable returning a QCoro::Task) unless a run is in
    // progress; gives its result, or nothing when the request was refused.
    template <class Operation>
    auto run(Operation operation) -> QCoro::Task<std::optional<typename decltype(operation())::value_type>>
    {
        using Value = typename decltype(operation())::value_type;
        if (m_isRunning)
            co_return std::nullopt;
        m_isRunning = true;
        Value value = co_await operation();
        m_isRunning = false;
        co_return std::optional<Value>(std::move(value));
    }

private:
    bool m_isRunning = false;
};

} // namespace veskaro
