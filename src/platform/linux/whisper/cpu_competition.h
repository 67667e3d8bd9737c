// SPDX-License-Identifier: MIT
// How many CPU-bound tasks of other processes this process's threads shared
// the CPUs with, lately: from the kernel's count of the busy time of the CPUs
// this process may run on (/proc/stat) less this process's own CPU time, over
// the time since the last look. Work that waits for all its threads at every
// small step (the decoder's token steps) is sized from it.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArrayView>

namespace veskaro {

class CpuCompetition {
public:
    struct Sample {
        // The usable CPUs' time spent on work, this process's included.
        double busySeconds = 0;
        double ownSeconds = 0;
        // How many CPUs those are.
        int cpus = 1;
        std::chrono::steady_clock::time_point at;
    };

    // The one the recognisers share: their passes' windows follow each other.
    static CpuCompetition& shared();

    // A pass is about to work: a look older than a few seconds says nothing
    // of now, and one is taken afresh.
    void passBegins();
    // The other processes' CPU-bound tasks since the last look (a quarter of
    // a second at least: shorter, the last estimate stands); none where
    // /proc/stat cannot be read. `threads` is how many this process ran.
    [[nodiscard]] std::optional<double> competingTasks(int threads);

    [[nodiscard]] static std::optional<Sample> sample();
    // The busy seconds of the CPUs numbered in `cpus` (empty: all) on
    // /proc/stat's lines of each CPU: user, nice, system, irq and softirq (a
    // guest's time is inside user); not idle, waiting for the disk, or
    // stolen by a hypervisor.
    [[nodiscard]] static std::optional<double> busySecondsOf(QByteArrayView stat, long ticksPerSecond,
                                                             const std::vector<int>& cpus);
    // Other processes used `othersCores` CPUs on average and this process
    // `ownCores`, with `threads` runnable, on `cpus`. Where CPUs were left
    // idle, the others had all they asked for; where none were, the kernel
    // shared them out alike per task, so the others' count is in the ratio
    // of what each side got.
    [[nodiscard]] static double competingTasks(double othersCores, double ownCores, int threads, int cpus);
    // The CPUs this process may run on (taskset narrows them), and how many.
    [[nodiscard]] static std::vector<int> usableCpus();
    [[nodiscard]] static int cpus();

private:
    std::mutex m_mutex;
    std::optional<Sample> m_since;
    std::optional<double> m_last;
};

} // namespace veskaro
