// SPDX-License-Identifier: MIT
// Runs a QCoro task from a plain test: start it, then drive the event loop
// (and the virtual clock) until it has finished.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>

namespace veskaro::testing {

template <class T>
class RunningTask {
public:
    explicit RunningTask(QCoro::Task<T>&& task)
        : m_result(std::make_shared<std::optional<T>>())
        , m_driver(drive(std::move(task), m_result))
    {
    }
    [[nodiscard]] bool done() const { return m_result->has_value(); }
    [[nodiscard]] T& result() { return **m_result; }

private:
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        out->emplace(co_await std::move(task));
    }
    std::shared_ptr<std::optional<T>> m_result;
    QCoro::Task<> m_driver;
};

} // namespace veskaro::testing
