// SPDX-License-Identifier: MIT
// Whether this run has started the repair of recordings cut short by a crash.
// The program owns one and hands it to every history window it opens, so the
// sweep runs once per run however often the window is opened, and a test owns
// its own instead of resetting a process-wide flag.
#pragma once

#include <atomic>

namespace veskaro {

class HistoryRepairSweep {
public:
    // True for the first caller only.
    [[nodiscard]] bool claim() { return !m_started.exchange(true); }
    [[nodiscard]] bool started() const { return m_started.load(); }

private:
    std::atomic<bool> m_started{false};
};

} // namespace veskaro
