// SPDX-License-Identifier: MIT
#include "core/text/spoken_conversions.h"

#include "core/text/emoji_palette_trigger.h"
#include "core/text/spoken_commands.h"
#include "core/text/spoken_emoji.h"
#include "core/text/spoken_numbers.h"
#include "core/text/spoken_symbols.h"
#include "core/text/voice_commands.h"

namespace veskaro::SpokenConversions {

bool appliesSymbols(ModeTraits mode, bool isSnippet)
{
    return !mode.isNumbers && !isSnippet;
}

bool appliesNumbers(ModeTraits, bool isSnippet)
{
    return !isSnippet;
}

QString applyGlyphs(const QString& text, ModeTraits mode, bool isSnippet)
{
    QString out = text;
    if (appliesSymbols(mode, isSnippet))
        out = SpokenSymbols::apply(out);
    if (appliesNumbers(mode, isSnippet))
        out = SpokenNumbers::apply(out);
    return out;
}

Preview livePreview(const QString& partial, const CompiledDictionary& dictionary, ModeTraits frozenMode,
                    const PreviewSettings& settings, const QDateTime& now,
                    const QTimeZone& zone)
{
    Preview preview;
    QString text = VoiceCommands::applyRestart(partial);
    if (settings.emojiPaletteEnabled) {
        if (std::optional<EmojiPaletteTrigger::Split> split = EmojiPaletteTrigger::split(text)) {
            text = split->text;
            preview.emojiPalette = split->request;
        }
    }
    bool modeIsNumbers = frozenMode.isNumbers;
    if (settings.spokenCommandsEnabled) {
        const SpokenCommands::Result commands = SpokenCommands::apply(text, now, zone);
        text = commands.text;
        if (commands.forcedMode) {
            preview.forcedMode = commands.forcedMode;
            modeIsNumbers = ModeTraits::of(*commands.forcedMode).isNumbers;
        }
    }
    text = dictionary.apply(text);
    if (settings.convertSpokenSymbols) {
        if (!modeIsNumbers)
            text = SpokenSymbols::apply(text);
        text = SpokenNumbers::apply(text);
    }
    if (!modeIsNumbers && settings.convertSpokenEmoji)
        text = SpokenEmoji::apply(text);
    preview.text = text;
    return preview;
}

} // namespace veskaro::SpokenConversions
