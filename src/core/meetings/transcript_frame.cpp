// SPDX-License-Identifier: MIT
#include "core/meetings/transcript_frame.h"

#include "core/kit/regex.h"

namespace veskaro::TranscriptFrame {

QString neutralized(const QString& transcript)
{
    // The pattern needs no closing bracket, so a bare "<文字起こし" is split too; a second pass would
    // add another space.
    static const Regex tag = Regex::builtIn(QStringLiteral("([<＜])(\\s*[/／]?\\s*文字起こし)"));
    return tag.replaceAll(transcript, QStringLiteral("$1 $2")).valueOr(transcript);
}

QString framed(const QString& opening, const QString& transcript)
{
    // Only the transcript is neutralized, before joining; neutralizing the joined text would split
    // the frame's own tags.
    return opening + QStringLiteral("\n\n") + kOpenTag + QLatin1Char('\n') + neutralized(transcript)
        + QLatin1Char('\n') + kCloseTag;
}

} // namespace veskaro::TranscriptFrame
