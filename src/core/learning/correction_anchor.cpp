// SPDX-License-Identifier: MIT
#include "core/learning/correction_anchor.h"

#include "core/kit/text.h"

namespace veskaro::CorrectionAnchor {

namespace {

// Where the anchor's only occurrence starts; nothing when it is absent or
// found again from the character after its first character.
std::optional<qsizetype> uniqueOccurrence(const QString& haystack, const QString& anchor)
{
    if (haystack.isEmpty())
        return std::nullopt;
    const qsizetype first = haystack.indexOf(anchor);
    if (first < 0)
        return std::nullopt;
    const qsizetype next = first + text::firstCharacter(haystack.mid(first)).size();
    if (haystack.indexOf(anchor, next) >= 0)
        return std::nullopt;
    return first;
}

} // namespace

std::optional<QString> reconstruct(const QString& before, const QString& after, const QString& anchorBefore,
                                   const QString& anchorAfter)
{
    QString head = before;
    if (!anchorBefore.isEmpty()) {
        const auto at = uniqueOccurrence(before, anchorBefore);
        if (!at)
            return std::nullopt;
        head = before.mid(*at + anchorBefore.size());
    }
    QString tail = after;
    if (!anchorAfter.isEmpty()) {
        const auto at = uniqueOccurrence(after, anchorAfter);
        if (!at)
            return std::nullopt;
        tail = after.left(*at);
    }
    return head + tail;
}

} // namespace veskaro::CorrectionAnchor
