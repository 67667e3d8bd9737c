// SPDX-License-Identifier: MIT
// Which spoken-form conversions apply to a text, and the live preview: the
// early text stages of a finished dictation run on a partial recognition
// result, so that the recording panel shows roughly what will be inserted.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "core/text/emoji_palette.h"

namespace veskaro::SpokenConversions {

// The finish task's step for spoken symbols and numbers (one setting switches
// both): symbols outside the numbers mode, numbers in every mode, nothing for
// a snippet's text.
[[nodiscard]] QString applyGlyphs(const QString& text, bool modeIsNumbers, bool isSnippet);
[[nodiscard]] bool appliesSymbols(bool modeIsNumbers, bool isSnippet);
[[nodiscard]] bool appliesNumbers(bool isSnippet);

struct Preview {
    QString text;
    std::optional<QString> forcedMode; // case name of a mode named by a spoken mode command
    std::optional<EmojiPalette::Request> emojiPalette;

    friend bool operator==(const Preview&, const Preview&) = default;
};

struct PreviewSettings {
    bool frozenModeIsNumbers = false; // the mode resolved when the recording started
    bool spokenCommandsEnabled = false;
    bool convertSpokenSymbols = false;
    bool convertSpokenEmoji = false;
    bool emojiPaletteEnabled = false; // off during a voice-speed measurement
};

// The user dictionary's rules as loaded when the recording started.
using DictionaryStep = std::function<QString(const QString&)>;

// Runs on the recogniser's thread: everything it uses is read-only.
[[nodiscard]] Preview livePreview(const QString& partial, const DictionaryStep& applyDictionary,
                                  const PreviewSettings& settings, const QDateTime& now,
                                  const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace veskaro::SpokenConversions
