// SPDX-License-Identifier: MIT
// Character tests shared by the correction learner, the re-dictation
// suggestions and the keyboard correction filter: a user-perceived character
// is judged by its first scalar.
#pragma once

#include <algorithm>
#include <utility>

#include <QString>
#include <QStringList>

#include "core/kit/text.h"

namespace veskaro::learning {

inline bool isLetterOrNumber(const QString& character)
{
    const std::u32string scalars = text::scalars(character.left(2));
    return !scalars.empty() && (text::isLetter(scalars.front()) || text::isNumber(scalars.front()));
}

inline bool hasLetterOrNumber(const QString& s)
{
    const QStringList characters = text::characters(s);
    return std::any_of(characters.cbegin(), characters.cend(), isLetterOrNumber);
}

// The lengths of the longest common prefix and, within what follows it in
// the shorter list, the longest common suffix: the two never overlap.
inline std::pair<qsizetype, qsizetype> commonEnds(const QStringList& x, const QStringList& y)
{
    const qsizetype n = x.size();
    const qsizetype m = y.size();
    qsizetype p = 0;
    while (p < n && p < m && x[p] == y[p])
        ++p;
    qsizetype s = 0;
    while (s < std::min(n, m) - p && x[n - 1 - s] == y[m - 1 - s])
        ++s;
    return {p, s};
}

} // namespace veskaro::learning
