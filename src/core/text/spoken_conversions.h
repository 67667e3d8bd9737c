// SPDX-License-Identifier: MIT
// Which spoken-form conversions apply to a text, and the live preview: the
// early text stages of a finished dictation run on a partial recognition
// result, so that the recording panel shows roughly what will be inserted.
#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include "core/dictionary/compiled_dictionary.h"
#include "core/text/emoji_palette.h"
#include "core/text/mode_traits.h"

namespace veskaro::SpokenConversions {

// The finish task's step for spoken symbols and numbers (one setting switches
// both): symbols outside the numbers mode, numbers in every mode, nothing for
// a snippet's text.
[[nodiscard]] QString applyGlyphs(const QString& text, ModeTraits mode, bool isSnippet);
[[nodiscard]] bool appliesSymbols(ModeTraits mode, bool isSnippet);
[[nodiscard]] bool appliesNumbers(ModeTraits mode, bool isSnippet);

struct Preview {
    QString text;
    std::optional<FormatMode> forcedMode = std::nullopt; // named by a spoken mode command
    std::optional<EmojiPalette::Request> emojiPalette = std::nullopt;

    friend bool operator==(const Preview&, const Preview&) = default;
};

// The settings as they were when the recording started.
struct PreviewSettings {
    bool spokenCommandsEnabled = false;
    bool voiceNewline = false;
    bool convertSpokenSymbols = false;
    bool convertSpokenEmoji = false;
    bool emojiPaletteEnabled = false; // off during a voice-speed measurement
};

// Runs on the recogniser's thread: everything it uses is read-only, and the
// dictionary step guards its own shared state. `dictionary` is compiled
// before the recording, so a partial result reads no file; `frozenMode` is
// the mode resolved when the recording started.
[[nodiscard]] Preview livePreview(const QString& partial, const CompiledDictionary& dictionary,
                                  ModeTraits frozenMode, const PreviewSettings& settings,
                                  const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace veskaro::SpokenConversions
