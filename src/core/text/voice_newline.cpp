// SPDX-License-Identifier: MIT
#include "core/text/voice_newline.h"

#include <QList>

#include "core/kit/regex.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::VoiceNewline {
namespace {

// The word stands alone: nothing but the start or end of the text, white
// space, a line break or punctuation on either side of it.
const Regex& standaloneWord()
{
    static const Regex instance = Regex::builtIn(uR"((?<![^\s、，。．,.！？!?])改行(?![^\s、，。．,.！？!?]))"_s);
    return instance;
}

// The marker word of the spoken commands, directly before the separators
// that may stand between it and its command word.
const Regex& markerBefore()
{
    static const Regex instance = Regex::builtIn(uR"((?:アットマーク|あっとまーく|＠|@)[\s、。，．,.]*$)"_s);
    return instance;
}

bool isPauseBefore(QChar c)
{
    return c == u' ' || c == u'\u3000' || c == u'\t' || c == u'、' || c == u'，';
}

bool isPauseAfter(QChar c)
{
    return isPauseBefore(c) || c == u'。' || c == u'．';
}

} // namespace

QString apply(const QString& text)
{
    if (!text.contains(u"改行"_s))
        return text;
    const auto found = standaloneWord().allMatches(text);
    if (!found || found->isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copiedUpTo = 0;
    for (const RegexMatch& m : *found) {
        qsizetype from = m.start();
        qsizetype to = m.end();
        if (from < copiedUpTo)
            continue;
        const auto marker = markerBefore().firstMatch(text.left(from));
        if (marker && *marker)
            continue;
        while (from > copiedUpTo && isPauseBefore(text[from - 1]))
            --from;
        while (to < text.size() && isPauseAfter(text[to]))
            ++to;
        out += QStringView(text).mid(copiedUpTo, from - copiedUpTo);
        out += u'\n';
        copiedUpTo = to;
    }
    out += QStringView(text).mid(copiedUpTo);
    return out;
}

} // namespace veskaro::VoiceNewline
