// SPDX-License-Identifier: MIT
#include "core/formatting/homonym_anchors.h"

#include <algorithm>

#include <QHash>

#include "core/kit/regex.h"
#include "core/kit/text.h"

namespace veskaro::HomonymAnchors {

QStringList extract(const QString& text, int limit)
{
    if (limit <= 0 || text.isEmpty())
        return {};
    // The greedy class takes each run whole, so 議事録 is one match and never also counts as 議事.
    static const Regex pattern = Regex::builtIn(QStringLiteral("[\\p{Han}々]+"));
    const auto matches = pattern.allMatches(text);
    if (!matches)
        return {};

    struct Seen {
        int count = 0;
        int firstAppearance = 0;
    };
    QHash<QString, Seen> seen;
    QStringList order;
    // For "会議の議事録。会議は明日", order becomes 会議, 議事録, 明日 with counts 2, 1, 1.
    for (const RegexMatch& m : *matches) {
        const QString word = m.captured();
        const qsizetype length = text::characterCount(word);
        if (length < 2 || length > 4 || word.startsWith(QStringLiteral("々")))
            continue;
        auto it = seen.find(word);
        if (it == seen.end()) {
            seen.insert(word, Seen{1, int(order.size())});
            order << word;
        } else {
            ++it->count;
        }
    }
    // Every word in order is also a key of seen, so these lookups never insert a default entry
    // while sorting.
    std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        return seen[a].count > seen[b].count; // stable: ties keep first appearance
    });
    // Cutting only after the sort lets a frequent word that first appears late displace rarer,
    // earlier ones.
    if (order.size() > limit)
        order.resize(limit);
    return order;
}

} // namespace veskaro::HomonymAnchors
