// SPDX-License-Identifier: MIT
// A machine whose every core is busy, as under a build or a video call: one
// spinning process per CPU this process may run on (taskset narrows them),
// killed when the value goes and after two minutes at most in any case.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <sched.h>

#include <QProcess>

namespace veskaro::testing {

class BusyMachine {
public:
    static constexpr int kMostProcesses = 16;

    BusyMachine()
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 4;
        for (int i = 0; i < std::min(count, kMostProcesses); ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("timeout"), {QStringLiteral("120"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                       QStringLiteral("while :; do :; done")});
            if (process->waitForStarted(5000))
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyMachine()
    {
        // `timeout` hands a SIGTERM on to its loop and ends; a SIGKILL would
        // end it alone and leave the loop spinning for good, under every
        // later test of the run.
        for (auto& process : m_processes)
            process->terminate();
        for (auto& process : m_processes) {
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    [[nodiscard]] size_t count() const { return m_processes.size(); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace veskaro::testing
