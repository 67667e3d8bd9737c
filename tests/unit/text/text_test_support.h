// SPDX-License-Identifier: MIT
// Readable failure output for texts in the stage tables.
#pragma once

#include <ostream>

#include <QString>
#include <QStringList>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[';
    for (const QString& s : list) {
        PrintTo(s, os);
        *os << ' ';
    }
    *os << ']';
}

namespace veskaro::testing {

// One input -> output row of a stage table.
struct TextRow {
    const char* name;
    QString input;
    QString expected;
};

} // namespace veskaro::testing
