// SPDX-License-Identifier: MIT
// A main-thread throttle for expensive recomputations: keeps only the newest
// requested computation and runs it off the main thread, one at a time, no
// sooner than `gap` after the previous run ended; each result is handed back
// on the main thread. Requests that arrive meanwhile replace each other.
//
//   refresh.request([rules] { return scanHistory(rules); });
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "core/kit/clock.h"

namespace veskaro {

template <class Value>
class CoalescedRefresh {
public:
    using Operation = std::function<Value()>;
    // Runs `op` off the main thread and calls `done` with its value on the main
    // thread. The default runs it on Qt's global thread pool.
    using Executor = std::function<void(Operation op, std::function<void(Value)> done)>;

    CoalescedRefresh(Clock& clock, Clock::Duration gap, std::function<void(Value)> apply,
                     Executor executor = defaultExecutor())
        : m_clock(clock), m_gap(gap), m_apply(std::move(apply)), m_executor(std::move(executor)),
          m_alive(std::make_shared<bool>(true))
    {
    }
    ~CoalescedRefresh() { *m_alive = false; }
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    void request(Operation op)
    {
        m_queued = std::move(op);
        if (m_running)
            return; // the loop picks it up
        m_running = true;
        loop();
    }

    [[nodiscard]] bool isRunning() const { return m_running; }

    static Executor defaultExecutor()
    {
        return [](Operation op, std::function<void(Value)> done) {
            auto* watcher = new QFutureWatcher<Value>();
            QObject::connect(watcher, &QFutureWatcher<Value>::finished, watcher, [watcher, done = std::move(done)] {
                done(watcher->result());
                watcher->deleteLater();
            });
            watcher->setFuture(QtConcurrent::run(std::move(op)));
        };
    }

private:
    void loop()
    {
        if (m_lastFinished) {
            const auto elapsed = m_clock.monotonic() - *m_lastFinished;
            if (elapsed < m_gap) {
                const auto rest = std::chrono::duration_cast<Clock::Duration>(m_gap - elapsed);
                std::weak_ptr<bool> alive = m_alive;
                m_wait = m_clock.schedule(std::max(rest, Clock::Duration(1)), [this, alive] {
                    if (auto a = alive.lock(); a && *a)
                        runQueued();
                });
                return;
            }
        }
        runQueued();
    }

    void runQueued()
    {
        if (!m_queued) {
            m_running = false;
            return;
        }
        Operation op = std::move(*m_queued);
        m_queued.reset();
        std::weak_ptr<bool> alive = m_alive;
        m_executor(std::move(op), [this, alive](Value value) {
            auto a = alive.lock();
            if (!a || !*a)
                return;
            m_apply(std::move(value));
            m_lastFinished = m_clock.monotonic();
            if (m_queued)
                loop();
            else
                m_running = false;
        });
    }

    Clock& m_clock;
    Clock::Duration m_gap;
    std::function<void(Value)> m_apply;
    Executor m_executor;
    std::shared_ptr<bool> m_alive;
    bool m_running = false;
    std::optional<Operation> m_queued;
    std::optional<std::chrono::nanoseconds> m_lastFinished;
    std::unique_ptr<ScheduledCall> m_wait;
};

} // namespace veskaro
