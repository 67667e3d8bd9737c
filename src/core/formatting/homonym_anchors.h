// SPDX-License-Identifier: MIT
// Kanji words that the target window already shows, most frequent first, so
// that the formatters can write a homophone the way the screen does.
//   "会議の議事録。会議は明日" → ["会議", "議事録", "明日"]
// Runs of five or more kanji are dropped whole, not cut into words.
#pragma once

#include <QString>
#include <QStringList>

namespace veskaro::HomonymAnchors {

inline constexpr int kDefaultLimit = 30;

// At most `limit` distinct words of 2–4 Han ideographs or "々" (not leading),
// by count, ties by first appearance.
[[nodiscard]] QStringList extract(const QString& text, int limit = kDefaultLimit);

} // namespace veskaro::HomonymAnchors
