// SPDX-License-Identifier: MIT
#include "core/text/dictation_text_chain.h"

#include "core/text/character_text.h"
#include "core/text/common_corrections.h"
#include "core/text/emoji_palette_trigger.h"
#include "core/text/number_normalizer.h"
#include "core/text/sentence_punctuation.h"
#include "core/text/spoken_conversions.h"
#include "core/text/spoken_emoji.h"
#include "core/text/voice_commands.h"
#include "core/text/voice_newline.h"

namespace veskaro::DictationTextChain {
namespace {

// Longer texts are sentences; a short one may be a single word whose
// recogniser-added full stop should go.
constexpr qsizetype kWordPeriodMaxLength = 19;

} // namespace

Prepared prepare(const QString& recognised, const Settings& settings, const Neighbours& neighbours,
                 const QDateTime& now, const QTimeZone& zone)
{
    Prepared p;
    QString text = VoiceCommands::applyRestart(recognised);
    // A voice-speed measurement reads a fixed text aloud; it never asks for the palette.
    if (!settings.voiceSpeedMeasurement) {
        if (std::optional<EmojiPaletteTrigger::Split> split = EmojiPaletteTrigger::split(text)) {
            text = split->text;
            p.emojiPalette = split->request;
        }
    }
    p.clearedText = text;
    // Spoken commands only when the user enabled them.
    p.commands = settings.spokenCommands ? SpokenCommands::apply(text, now, zone) : SpokenCommands::Result{text};
    text = p.commands.text;
    // After the commands, so that 「アットマーク改行」 stays theirs; the live
    // text breaks its lines as the final text will.
    if (settings.voiceNewline)
        text = VoiceNewline::apply(text);
    if (neighbours.resolveMode)
        p.mode = neighbours.resolveMode(p.commands.forcedMode);
    else if (p.commands.forcedMode)
        p.mode = ModeTraits::of(*p.commands.forcedMode);

    // A partial result is no trigger yet: the preview shows it as spoken.
    if (settings.pass == Pass::Final && neighbours.matchSnippet) {
        if (std::optional<QString> snippet = neighbours.matchSnippet(text)) {
            text = *snippet;
            p.isSnippet = true;
        }
    }
    // A snippet's text is the user's own: no rule rewrites it.
    if (!p.isSnippet && neighbours.applyDictionary)
        text = neighbours.applyDictionary(text);
    p.rulesText = p.isSnippet ? p.commands.text : text;
    // One setting switches spoken symbols and enclosed numbers.
    if (settings.convertSpokenSymbols)
        text = SpokenConversions::applyGlyphs(text, p.mode, p.isSnippet);
    // The numbers mode turns the dictation into a bare number instead of formatting it.
    if (settings.pass == Pass::Final && p.mode.isNumbers && !p.isSnippet) {
        text = NumberNormalizer::normalize(text);
        p.numbersNormalized = true;
    }
    p.text = text;
    return p;
}

QString finish(const Prepared& prepared, const QString& formatted, bool wasFormatted, const Settings& settings,
               const Neighbours& neighbours)
{
    QString text = formatted;
    // A formatter may reintroduce words the user's rules replace.
    if (wasFormatted && neighbours.applyDictionary)
        text = neighbours.applyDictionary(text);
    // Snippets are the user's own text and numbers-mode results are bare numbers.
    if (prepared.isSnippet || prepared.mode.isNumbers)
        return text;
    // The corrections and the trim judge a whole utterance; a partial one is shown as it stands.
    const bool final = settings.pass == Pass::Final;
    if (final)
        text = settings.normalizeDigits ? CommonCorrections::applyWithYears(text) : CommonCorrections::apply(text);
    // Spoken emoji only when the user enabled them.
    if (settings.convertSpokenEmoji)
        text = SpokenEmoji::apply(text);
    // Only a short utterance can be a single word; counted before spoken
    // symbols and formatting changed its length.
    if (final && textstage::characterCount(prepared.rulesText) <= kWordPeriodMaxLength)
        text = SentencePunctuation::trimmingWordPeriod(text);
    return text;
}

} // namespace veskaro::DictationTextChain
