// SPDX-License-Identifier: MIT
// Runs a QCoro task from a plain test: the task starts at once and its result
// is kept when it ends. Drive it with settle() (a bounded number of event-loop
// passes, for tasks on virtual time) or testing::waitFor (real I/O).
#pragma once

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QCoroTask>

namespace veskaro::testing {

template <class T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task)
        : m_out(std::make_shared<std::optional<T>>()), m_runner(capture(std::move(task), m_out))
    {
    }
    [[nodiscard]] bool done() const { return m_out->has_value(); }
    [[nodiscard]] T& result() { return **m_out; }
    // Processes events until the task ended or the passes ran out, so that a
    // test that would otherwise wait forever fails instead.
    std::optional<T> settle(int passes = 200)
    {
        for (int i = 0; i < passes && !m_out->has_value(); ++i)
            QCoreApplication::processEvents();
        return *m_out;
    }

private:
    static QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        out->emplace(co_await std::move(task));
    }
    std::shared_ptr<std::optional<T>> m_out;
    QCoro::Task<void> m_runner;
};

template <class T>
std::optional<T> settle(QCoro::Task<T> task, int passes = 200)
{
    return Pending<T>(std::move(task)).settle(passes);
}

// For tasks without a value: whether it ended within the passes.
inline bool settleVoid(QCoro::Task<void> task, int passes = 200)
{
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), done);
    for (int i = 0; i < passes && !*done; ++i)
        QCoreApplication::processEvents();
    return *done;
}

} // namespace veskaro::testing
