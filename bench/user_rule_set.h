// SPDX-License-Identifier: MIT
// A large user dictionary of the shapes users write, for the benchmarks:
// plain replacements and regular expressions (numbers with units, anchored
// fillers, alternations, letter classes), none of which matches the
// benchmarks' dictations, so that every rule is tried and none cuts the work.
#pragma once

#include <QList>
#include <QString>

#include "core/dictionary/user_dictionary.h"

namespace veskaro::bench {

inline QList<UserDictionary::Rule> userRuleSet(int plainCount, int regexCount)
{
    using Rule = UserDictionary::Rule;
    QList<Rule> rules;
    for (int k = 0; k < plainCount; ++k)
        rules.append(Rule{QStringLiteral("語句%1").arg(k), QStringLiteral("置換%1").arg(k), {}, {}, {}, {}, {}});
    for (int k = 0; k < regexCount; ++k) {
        QString pattern;
        switch (k % 4) {
        case 0: pattern = QStringLiteral("(\\d+)円%1").arg(k); break;
        case 1: pattern = QStringLiteral("^えー%1").arg(k); break;
        case 2: pattern = QStringLiteral("(会議|打ち合わせ)%1").arg(k); break;
        default: pattern = QStringLiteral("製品[A-Z]%1").arg(k); break;
        }
        rules.append(Rule{pattern, QStringLiteral("$0"), true, {}, {}, {}, {}});
    }
    return rules;
}

} // namespace veskaro::bench
