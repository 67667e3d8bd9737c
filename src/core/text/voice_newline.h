// SPDX-License-Identifier: MIT
// Spoken line breaks without the marker word: with the voice-newline setting
// on, a 「改行」 said as a word of its own becomes a line feed, and takes the
// pause punctuation the recogniser put around it along (as the marker
// command 「アットマーク改行」 does).
//
//   改行。                              → \n
//   今日は晴れです。改行。明日は雨です。 → 今日は晴れです。\n明日は雨です。
//   今日は、改行、晴れ                  → 今日は\n晴れ
//
// Left alone: 改行 inside a longer run of text (改行コード, 改行して), and
// 改行 after the marker word (the spoken command's, or text when the spoken
// commands are off).
#pragma once

#include <QString>

namespace veskaro::VoiceNewline {

[[nodiscard]] QString apply(const QString& text);

} // namespace veskaro::VoiceNewline
