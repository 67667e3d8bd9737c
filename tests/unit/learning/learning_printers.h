// SPDX-License-Identifier: MIT
// Readable failure output for the learning tables.
#pragma once

#include <ostream>

#include <QString>

#include "core/learning/correction_learner.h"
#include "core/learning/suggestion_engine.h"

// Gives GoogleTest a readable form of strings, pairs and rules in failure messages; each overload
// sits in the namespace of its argument's type, because GoogleTest finds PrintTo by
// argument-dependent lookup.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace veskaro {

inline void PrintTo(const CorrectionLearner::Pair& p, std::ostream* os)
{
    *os << p.wrong.toStdString() << " → " << p.right.toStdString();
}

inline void PrintTo(const DictionarySuggestion::Rule& r, std::ostream* os)
{
    *os << "rule " << r.wrong.toStdString() << " → " << r.right.toStdString();
}

} // namespace veskaro
