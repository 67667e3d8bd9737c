// SPDX-License-Identifier: MIT
#include "core/kit/clock.h"

#include <map>

#include <QPointer>
#include <QTimer>

namespace veskaro {

namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(Clock::Duration delay, std::function<void()> callback)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [cb = std::move(callback)] { cb(); });
        m_timer->start(delay);
    }
    ~TimerCall() override { cancel(); }
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

QDateTime RealClock::now() const
{
    return QDateTime::currentDateTime();
}

std::chrono::nanoseconds RealClock::monotonic() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<ScheduledCall> RealClock::schedule(Duration delay, std::function<void()> callback)
{
    return std::make_unique<TimerCall>(delay, std::move(callback));
}

struct VirtualClock::State {
    QDateTime wall;
    std::chrono::nanoseconds mono{0};
    quint64 nextId = 1;
    // (due time, id) -> callback; the id keeps scheduling order among ties.
    std::map<std::pair<std::chrono::nanoseconds, quint64>, std::function<void()>> queue;
};

namespace {

class VirtualCall final : public ScheduledCall {
public:
    using Key = std::pair<std::chrono::nanoseconds, quint64>;
    VirtualCall(std::weak_ptr<VirtualClock::State> state, Key key)
        : m_state(std::move(state)), m_key(key) {}
    ~VirtualCall() override { cancel(); }
    void cancel() override
    {
        if (auto s = m_state.lock())
            s->queue.erase(m_key);
        m_state.reset();
    }

private:
    std::weak_ptr<VirtualClock::State> m_state;
    Key m_key;
};

} // namespace

VirtualClock::VirtualClock(QDateTime start) : m_state(std::make_shared<State>())
{
    m_state->wall = std::move(start);
}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    return m_state->wall;
}

std::chrono::nanoseconds VirtualClock::monotonic() const
{
    return m_state->mono;
}

std::unique_ptr<ScheduledCall> VirtualClock::schedule(Duration delay, std::function<void()> callback)
{
    const auto due = m_state->mono + std::max(delay, Duration(0));
    const auto key = std::make_pair(std::chrono::nanoseconds(due), m_state->nextId++);
    m_state->queue.emplace(key, std::move(callback));
    return std::make_unique<VirtualCall>(m_state, key);
}

void VirtualClock::advance(Duration by)
{
    const auto target = m_state->mono + std::chrono::nanoseconds(by);
    for (;;) {
        auto it = m_state->queue.begin();
        if (it == m_state->queue.end() || it->first.first > target)
            break;
        const auto step = it->first.first - m_state->mono;
        m_state->wall = m_state->wall.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
        m_state->mono = it->first.first;
        auto callback = std::move(it->second);
        m_state->queue.erase(it);
        callback();
    }
    const auto rest = target - m_state->mono;
    m_state->wall = m_state->wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(rest).count());
    m_state->mono = target;
}

void VirtualClock::setWallClock(const QDateTime& wall)
{
    m_state->wall = wall;
}

int VirtualClock::pendingCount() const
{
    return int(m_state->queue.size());
}

} // namespace veskaro
