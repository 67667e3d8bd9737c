// SPDX-License-Identifier: MIT
// Runs a coroutine to its end with a bounded number of event-loop passes, so
// that a test that would otherwise wait forever fails instead.
#pragma once

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QCoroTask>

namespace veskaro::testing {

namespace detail {
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await task);
}
} // namespace detail

template <class T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task)
        : m_out(std::make_shared<std::optional<T>>()), m_runner(detail::capture(std::move(task), m_out))
    {
    }
    // Processes events until the task ended or the passes ran out.
    std::optional<T> settle(int passes = 200)
    {
        for (int i = 0; i < passes && !m_out->has_value(); ++i)
            QCoreApplication::processEvents();
        return *m_out;
    }
    [[nodiscard]] bool done() const { return m_out->has_value(); }

private:
    std::shared_ptr<std::optional<T>> m_out;
    QCoro::Task<void> m_runner;
};

template <class T>
std::optional<T> settle(QCoro::Task<T> task)
{
    return Pending<T>(std::move(task)).settle();
}

// For tasks without a value.
inline bool settleVoid(QCoro::Task<void> task, int passes = 200)
{
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await t;
        *d = true;
    }(std::move(task), done);
    for (int i = 0; i < passes && !*done; ++i)
        QCoreApplication::processEvents();
    return *done;
}

} // namespace veskaro::testing
