// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_speaker_label.h"

namespace veskaro::MeetingSpeakerLabel {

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

} // namespace veskaro::MeetingSpeakerLabel
