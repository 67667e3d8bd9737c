// SPDX-License-Identifier: MIT
// The program's one log, "debug-keys.log" in the data folder: a Japanese line
// per notable step, so that a user can attach it to a problem report. Never
// write dictated text, file contents or keys into it.
//
// Each line is "<ISO 8601 UTC time> <message>\n", appended synchronously.
// Past 1,000,000 bytes the file is first cut to its last 500,000 bytes,
// starting after the first line break in them. Failures lose the line, never
// reach the caller. Writers on any thread are serialised, the cut included.
#pragma once

#include <QString>

namespace veskaro {

class Clock;

namespace DiagnosticLog {

inline constexpr qint64 kMaxBytes = 1'000'000;
inline constexpr qint64 kKeepBytes = 500'000;

// The default file: <data folder>/debug-keys.log.
[[nodiscard]] QString path();

// A line's stamp is the wall time it was written at, not part of any timed
// behaviour, so these take the real clock and no caller has to hand one down.
void write(const QString& message);
void write(const QString& message, const QString& path);

// Appends stamped lines to one file on a given clock: what the free functions
// use with the real clock, and what lets a test pin the stamps.
class Writer {
public:
    Writer(QString path, const Clock& clock);
    void write(const QString& message) const;

private:
    QString m_path;
    const Clock& m_clock;
};

} // namespace DiagnosticLog
} // namespace veskaro
