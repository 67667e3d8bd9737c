// SPDX-License-Identifier: MIT
#include "platform/linux/whisper/cpu_competition.h"

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include <sched.h>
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

// Where the affinity cannot be read, every CPU.
int countOf(const std::vector<int>& usable)
{
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps a CPU
    // count of zero out of the estimate.
    return usable.empty() ? std::max(1, int(std::thread::hardware_concurrency())) : int(usable.size());
}

} // namespace

CpuCompetition& CpuCompetition::shared()
{
    static CpuCompetition competition;
    return competition;
}

std::vector<int> CpuCompetition::usableCpus()
{
    std::vector<int> usable;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks about the calling thread. On failure the list stays empty, which countOf and
    // busySecondsOf both take as every CPU.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                usable.push_back(cpu);
        }
    }
    return usable;
}

int CpuCompetition::cpus()
{
    return countOf(usableCpus());
}

std::optional<double> CpuCompetition::busySecondsOf(QByteArrayView stat, long ticksPerSecond,
                                                    const std::vector<int>& cpus)
{
    if (ticksPerSecond <= 0)
        return std::nullopt;
    double ticks = 0;
    int counted = 0;
    // The machine-wide "cpu " line has a space in fourth place and is skipped: with the lines of
    // each CPU it would count the same time twice.
    for (const QByteArray& line : stat.toByteArray().split('\n')) {
        // cpuN user nice system idle iowait irq softirq ...
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const int cpu = fields[0].mid(3).toInt(&ok);
        if (!ok || (!cpus.empty() && std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()))
            continue;
        // A short or unreadable line fails the whole reading, since a sum with one CPU left out
        // would distort the difference between two samples.
        if (fields.size() < 8)
            return std::nullopt;
        // Field 0 is the CPU's name, so 4 and 5, left out here, are idle and iowait. "cpu0 100 0
        // 50 800 10 2 3" adds 155 ticks, 1.55 s at 100 ticks a second.
        for (const int field : {1, 2, 3, 6, 7}) {
            const qulonglong value = fields[field].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
            ticks += double(value);
        }
        ++counted;
    }
    // No matching CPU is a failed reading; a zero would pass for an idle machine.
    if (counted == 0)
        return std::nullopt;
    return ticks / double(ticksPerSecond);
}

std::optional<CpuCompetition::Sample> CpuCompetition::sample()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto usable = usableCpus();
    const auto busy = busySecondsOf(file.readAll(), sysconf(_SC_CLK_TCK), usable);
    timespec own{};
    if (!busy || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0)
        return std::nullopt;
    return Sample{*busy, double(own.tv_sec) + double(own.tv_nsec) / 1e9, countOf(usable), SteadyClock::now()};
}

double CpuCompetition::competingTasks(double othersCores, double ownCores, int threads, int cpus)
{
    othersCores = std::max(0.0, othersCores);
    ownCores = std::max(0.0, ownCores);
    // Half a CPU of slack absorbs rounding: of 8 CPUs, 7.5 in use already counts as none left
    // idle.
    if (othersCores + ownCores < cpus - 0.5)
        return othersCores;
    // None left idle, and this process had next to nothing: the others
    // would take every CPU.
    if (ownCores < 0.05)
        return cpus;
    // With 8 CPUs, others at 6, this process at 2 and 4 threads, each thread got half a CPU, so
    // the others' 6 stand for 12 tasks. The cap, here 32, holds the result down when ownCores is
    // small.
    return std::min(othersCores * std::max(1, threads) / ownCores, 4.0 * cpus);
}

void CpuCompetition::passBegins()
{
    std::lock_guard lock(m_mutex);
    // A recent sample is kept, so a window may reach back into the previous pass. If sample()
    // fails, m_since is empty and the next competingTasks opens the window.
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
    // m_since stays where it is, so frequent calls add up to one long enough window instead of
    // restarting it each time.
    if (now->at - m_since->at < kShortestWindow)
        return m_last;
    const double seconds = std::chrono::duration<double>(now->at - m_since->at).count();
    const double own = (now->ownSeconds - m_since->ownSeconds) / seconds;
    // The busy time includes this process's own. Over 0.5 s, 4 s busy and 1 s own give own = 2 and
    // others = 6. Tick rounding can push this below zero, which the static competingTasks clamps.
    const double others = (now->busySeconds - m_since->busySeconds) / seconds - own;
    m_last = competingTasks(others, own, threads, now->cpus);
    m_since = now;
    return m_last;
}

} // namespace veskaro
