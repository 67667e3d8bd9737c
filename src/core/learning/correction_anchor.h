// SPDX-License-Identifier: MIT
// Finds what now lies between two anchor texts, the context recorded just
// before and just after an insertion, so that a correction typed later in the
// field can be read back: with before "…お世話になります。本日は", after
// "の件で…" and the anchors "本日は" and "の件で", the text between them.
// An anchor that is missing or occurs more than once (overlaps included)
// gives nothing rather than a guess.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::CorrectionAnchor {

[[nodiscard]] std::optional<QString> reconstruct(const QString& before, const QString& after,
                                                 const QString& anchorBefore, const QString& anchorAfter);

} // namespace veskaro::CorrectionAnchor
