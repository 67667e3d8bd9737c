// SPDX-License-Identifier: MIT
// The label at the start of a line of a speaker-separated transcript:
// "話者", one or more ASCII digits, ": " (an ASCII colon and one space).
//   "話者12: はい" → digits "12", body "はい"
// A full-width digit or colon, or a missing space, is no label ("話者１: はい").
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro::MeetingSpeakerLabel {

struct Label {
    QString digits;
    QString body;
    friend bool operator==(const Label&, const Label&) = default;
};

[[nodiscard]] std::optional<Label> parse(const QString& line);
// The lines of a transcript, split at every line feed that is not the second
// half of a CR LF pair (CR LF is one character and does not split); empty
// lines are kept.
[[nodiscard]] QStringList lines(const QString& text);

} // namespace veskaro::MeetingSpeakerLabel
