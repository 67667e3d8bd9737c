// SPDX-License-Identifier: MIT
// The program over the real services: everything a run holds, built in the
// order a start needs, from the icon first to the start into the tray last,
// and taken down at the end with the windows first. main.cpp settles the
// command line and the one copy per session, builds this and runs the event
// loop. Part of the composition root.
#pragma once

#include <memory>

#include <QString>

#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "platform/linux/atspi/atspi_accessibility.h"

class QApplication;

namespace veskaro {

class SingleInstance;

// Made before the application, so that they outlive it: its end waits for
// the thread pool, whose jobs may still be running the user's patterns.
struct ProgramGround {
    // The accessibility bus's registration (round trips to its registry, a
    // tenth of a second) starts here and runs beside the Qt start and the
    // icon. Whatever needs the focused field waits for it to be complete:
    // the program's own windows before they show, a dictation's first read of
    // the focus; a focus taken before it is looked up once it is.
    ProgramGround() { accessibility.startInBackground(); }

    AtspiAccessibility accessibility;
    RealClock clock;
    // One guard for the run: a pattern that overran once stays shut off
    // wherever it runs.
    RegexGuard regexGuard{clock};
};

class Program {
public:
    // `instance`: this copy, the one of the session. `launcher`: the
    // installed command that started it, or empty.
    Program(ProgramGround& ground, QApplication& app, SingleInstance& instance, const QString& launcher);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace veskaro
