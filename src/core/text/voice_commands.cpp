// SPDX-License-Identifier: MIT
#include "core/text/voice_commands.h"

#include "core/kit/regex.h"
#include "core/text/character_text.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::VoiceCommands {
namespace {

QString applyRestartCanonical(const QString& text)
{
    static const Regex pattern = Regex::builtIn(uR"(削除[\s、。，．,.・…]*削除)"_s);
    const auto matches = pattern.allMatches(text);
    if (!matches || matches->isEmpty())
        return text;
    const qsizetype end = matches->back().end();
    // A match that ends inside a character (a combining mark after the second
    // 削除) cannot be cut there without tearing the character apart.
    if (!textstage::characterBoundaries(text).contains(end))
        return text;
    const QString rest = text.mid(end);
    const QStringList chars = textstage::characters(rest);
    qsizetype drop = 0;
    while (drop < chars.size()) {
        const char32_t c = textstage::firstScalar(chars.at(drop));
        if (!text::isWhitespaceOrNewline(c) && !text::isPunctuation(c))
            break;
        ++drop;
    }
    return textstage::joined(chars.mid(drop));
}

} // namespace

QString applyRestart(const QString& text)
{
    if (!text.contains(u"削除"_s))
        return text;
    return textstage::onCanonicalForm(text, applyRestartCanonical);
}

} // namespace veskaro::VoiceCommands
