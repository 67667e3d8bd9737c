// SPDX-License-Identifier: MIT
#include "core/text/text_segmenter.h"

#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

namespace veskaro::TextSegmenter {

// Cuts a text at its line breaks in one pass over its characters, and joins the pieces back
// unchanged. split() is either inside a line or inside a run of breaks, and moves a piece to the
// result when it crosses from one to the other; rejoin() interleaves the two lists again.
Segments split(const QString& text)
{
    Segments out;
    QString line;
    QString run;
    bool inRun = false;
    // Characters may be views into `text`: the lines and runs are built by
    // appending to strings of their own, never by assigning a character.
    for (const QString& c : textstage::characters(text)) {
        const bool isBreak = JapaneseScript::isLineBreak(c);
        if (!inRun) {
            if (isBreak) {
                out.lines.append(line);
                line.clear();
                run.clear();
                run.reserve(c.size());
                run += c;
                inRun = true;
            } else {
                if (line.isNull())
                    line.reserve(c.size());
                line += c;
            }
        } else if (isBreak) {
            run += c;
        } else {
            out.separators.append(run);
            run.clear();
            line.clear();
            line.reserve(c.size());
            line += c;
            inRun = false;
        }
    }
    // A closing break still needs a line after it, so a text of "a" and one break gives the lines
    // "a" and "". An empty text takes the other branch and gives one empty line.
    if (inRun) {
        out.separators.append(run);
        out.lines.append(QString());
    } else {
        out.lines.append(line);
    }
    return out;
}

QString rejoin(const QStringList& lines, const QStringList& separators)
{
    if (lines.isEmpty())
        return {};
    QString out = lines.front();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (i - 1 < separators.size())
            out += separators.at(i - 1);
        out += lines.at(i);
    }
    return out;
}

} // namespace veskaro::TextSegmenter
