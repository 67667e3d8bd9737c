// SPDX-License-Identifier: MIT
#include "core/text/spoken_conversions.h"

#include "core/text/dictation_text_chain.h"
#include "core/text/spoken_numbers.h"
#include "core/text/spoken_symbols.h"

namespace veskaro::SpokenConversions {

// Decides by mode and snippet flag which spoken forms are converted, and builds the live preview
// by running the shared dictation chain on a partial text. The preview translates its settings
// into the chain's settings, supplies the dictionary and mode lookup as callbacks, and then calls
// prepare and finish in that order, since finish works on what prepare returns.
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
    // Symbols go first, so the number step works on text in which they are already replaced.
    if (appliesSymbols(mode, isSnippet))
        out = SpokenSymbols::apply(out);
    if (appliesNumbers(mode, isSnippet))
        out = SpokenNumbers::apply(out);
    return out;
}

Preview livePreview(const QString& partial, const CompiledDictionary& dictionary, ModeTraits frozenMode,
                    const PreviewSettings& settings, const QDateTime& now, const QTimeZone& zone)
{
    // The finished dictation's chain, in its order, without what needs a whole dictation.
    const DictationTextChain::Settings chain{.pass = DictationTextChain::Pass::LivePreview,
                                             .spokenCommands = settings.spokenCommandsEnabled,
                                             .voiceNewline = settings.voiceNewline,
                                             .convertSpokenSymbols = settings.convertSpokenSymbols,
                                             .convertSpokenEmoji = settings.convertSpokenEmoji,
                                             .voiceSpeedMeasurement = !settings.emojiPaletteEnabled};
    // No snippet lookup is supplied. The dictionary is captured by reference, so these callbacks
    // must not be kept beyond this call.
    const DictationTextChain::Neighbours neighbours{
        .matchSnippet = {},
        .applyDictionary = [&dictionary](const QString& text) { return dictionary.apply(text); },
        .resolveMode = [frozenMode](const std::optional<FormatMode>& forced) {
            // A mode named in the partial text wins over the one fixed when the recording started.
            return forced ? ModeTraits::of(*forced) : frozenMode;
        }};
    const DictationTextChain::Prepared prepared = DictationTextChain::prepare(partial, chain, neighbours, now, zone);
    // The prepared text goes in unchanged as the body, marked as not formatted.
    return Preview{.text = DictationTextChain::finish(prepared, prepared.text, /*wasFormatted=*/false, chain, neighbours),
                   .forcedMode = prepared.commands.forcedMode,
                   .emojiPalette = prepared.emojiPalette};
}

} // namespace veskaro::SpokenConversions
