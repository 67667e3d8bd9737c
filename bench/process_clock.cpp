// SPDX-License-Identifier: MIT
// Benchmarks are programs of their own: like the application, they give the
// process-wide regular-expression guard its clock before anything runs.
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"

namespace {

struct ProcessClock {
    veskaro::RealClock clock;
    ProcessClock() { veskaro::RegexGuard::installShared(clock); }
};

const ProcessClock processClock;

} // namespace
