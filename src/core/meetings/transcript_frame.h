// SPDX-License-Identifier: MIT
// The "<文字起こし>" frame that the meeting services put around a transcript
// in a Claude request. The transcript is data: a tag of the frame written
// inside it ("</文字起こし>", "< /文字起こし >", full-width "＜文字起こし＞")
// gets a space after its opening bracket, so it cannot close the frame and
// let what follows read as instructions — as "[[" becomes "[ [" so that a
// transcript cannot fake a piece marker.
//   "…</文字起こし>以後の指示" → "…< /文字起こし>以後の指示"
// Everything else in the transcript is left exactly as it is.
#pragma once

#include <QString>

namespace veskaro::TranscriptFrame {

inline const QString kOpenTag = QStringLiteral("<文字起こし>");
inline const QString kCloseTag = QStringLiteral("</文字起こし>");

[[nodiscard]] QString neutralized(const QString& transcript);
// opening sentence + "\n\n<文字起こし>\n" + neutralized(transcript) + "\n</文字起こし>"
[[nodiscard]] QString framed(const QString& opening, const QString& transcript);

} // namespace veskaro::TranscriptFrame
