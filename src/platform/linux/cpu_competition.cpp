// SPDX-License-Identifier: MIT
#include "platform/linux/cpu_competition.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>

namespace veskaro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Shorter than this, /proc/stat's ticks (a hundredth of a second each) make
// the estimate noise.
constexpr auto kShortestWindow = std::chrono::milliseconds(250);
// Older than this, what the machine did then is no guide to now.
constexpr auto kStaleAfter = std::chrono::seconds(3);

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

CpuCompetition& CpuCompetition::shared()
{
    static CpuCompetition competition;
    return competition;
}

// hardware_concurrency() may return 0 when the count is unknown; at least 1 keeps the limits in
// competingTasks() above zero.
int CpuCompetition::cpus()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

std::optional<double> CpuCompetition::machineBusySecondsOf(QByteArrayView stat, long ticksPerSecond)
{
    const qsizetype end = stat.indexOf('\n');
    const QList<QByteArray> fields = stat.first(end < 0 ? stat.size() : end).toByteArray().simplified().split(' ');
    // cpu user nice system idle iowait irq softirq ...
    if (ticksPerSecond <= 0 || fields.size() < 8 || fields[0] != "cpu")
        return std::nullopt;
    double ticks = 0;
    // Idle (4) and iowait (5) are left out because the CPU does no work in them. For "cpu 100 0 50
    // 800 10 5 5" the sum is 160 ticks, which is 1.6 seconds at 100 ticks per second.
    for (const int field : {1, 2, 3, 6, 7}) {
        bool ok = false;
        const qulonglong value = fields[field].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        ticks += double(value);
    }
    return ticks / double(ticksPerSecond);
}

std::optional<CpuCompetition::Sample> CpuCompetition::sample()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto busy = machineBusySecondsOf(file.readLine(), sysconf(_SC_CLK_TCK));
    timespec own{};
    if (!busy || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0)
        return std::nullopt;
    return Sample{*busy, double(own.tv_sec) + double(own.tv_nsec) / 1e9, SteadyClock::now()};
}

// While CPUs are idle, the others' usage is taken as their whole demand. Once the machine is full,
// an equal share per task is assumed: with 8 CPUs, 4 threads of ours on 2 cores and others on 6,
// each task gets half a core, so the others count as 6 * 4 / 2 = 12 tasks.
double CpuCompetition::competingTasks(double othersCores, double ownCores, int threads, int cpus)
{
    // The two figures come from clocks of different resolution, so a difference can fall slightly
    // below zero.
    othersCores = std::max(0.0, othersCores);
    ownCores = std::max(0.0, ownCores);
    if (othersCores + ownCores < cpus - 0.5)
        return othersCores;
    // None left idle, and this process had next to nothing: the others
    // would take every CPU.
    if (ownCores < 0.05)
        return cpus;
    // The cap keeps a small ownCores from blowing up the quotient; with 8 CPUs the result stops at
    // 32.
    return std::min(othersCores * std::max(1, threads) / ownCores, 4.0 * cpus);
}

void CpuCompetition::passBegins()
{
    std::lock_guard lock(m_mutex);
    // A start sample younger than the limit is kept, so short passes in quick succession add up to
    // one window long enough to measure.
    if (!m_since || SteadyClock::now() - m_since->at > kStaleAfter)
        m_since = sample();
}

std::optional<double> CpuCompetition::competingTasks(int threads)
{
    std::lock_guard lock(m_mutex);
    const auto now = sample();
    if (!now)
        return std::nullopt;
    if (!m_since) {
        m_since = now;
        return m_last;
    }
    // m_since stays where it is, so the window goes on growing until a later call finds it long
    // enough.
    if (now->at - m_since->at < kShortestWindow)
        return m_last;
    const double seconds = secondsBetween(m_since->at, now->at);
    const double own = (now->ownSeconds - m_since->ownSeconds) / seconds;
    // The machine's busy time includes this process, hence the subtraction: over 0.5 s, 3.0 s busy
    // and 1.0 s own give 2 cores for us and 6 - 2 = 4 for the others.
    const double others = (now->machineBusySeconds - m_since->machineBusySeconds) / seconds - own;
    m_last = competingTasks(others, own, threads, cpus());
    m_since = now;
    return m_last;
}

} // namespace veskaro
