// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_speaker_label.h"

namespace veskaro::MeetingSpeakerLabel {

// Reads the speaker label off a single line and cuts a transcript into such lines. The digits stay
// text, so "話者01: " keeps its zero when the label is written again.
std::optional<Label> parse(const QString& line)
{
    static const QString prefix = QStringLiteral("話者");
    if (!line.startsWith(prefix))
        return std::nullopt;
    qsizetype i = prefix.size();
    const qsizetype digitsStart = i;
    while (i < line.size() && line[i] >= QLatin1Char('0') && line[i] <= QLatin1Char('9'))
        ++i;
    if (i == digitsStart || line.mid(i, 2) != QLatin1String(": "))
        return std::nullopt;
    return Label{line.mid(digitsStart, i - digitsStart), line.mid(i + 2)};
}

QStringList lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "a\r\nb\nc" gives two lines, "a\r\nb" and "c".
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) {
            result << text.mid(start, i - start);
            start = i + 1;
        }
    }
    // The rest is added even when empty, so joining the lines with line feeds restores the text
    // exactly.
    result << text.mid(start);
    return result;
}

} // namespace veskaro::MeetingSpeakerLabel
