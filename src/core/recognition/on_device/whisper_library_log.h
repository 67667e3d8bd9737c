// SPDX-License-Identifier: MIT
// Which of whisper.cpp's (and ggml's) own error lines reach the diagnostic
// log, and in what words. The library reports through one callback, in
// English, and some of its "errors" are routine here:
//
//   "unknown token"                     → nothing (the hint prompt's tokenizer
//                                         skips a byte it has no token for:
//                                         one line per such character)
//   "whisper_full_with_state: failed to decode"
//                                       → nothing (a pass stopped at the
//                                         user's stop, or one that failed:
//                                         the program logs the pass's outcome)
//   "whisper_init: failed to allocate"  → "whisper.cpp のエラー（原文）: whisper_init: failed to allocate"
//
// Warnings and progress never reach the log.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::WhisperLibraryLog {

[[nodiscard]] std::optional<QString> lineFor(bool isError, const QString& text);

} // namespace veskaro::WhisperLibraryLog
