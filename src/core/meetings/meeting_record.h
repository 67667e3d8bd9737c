// SPDX-License-Identifier: MIT
// One archived meeting: the transcript, the minutes and the readable
// transcript, stored as one compact JSON object with all eight members.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace veskaro {

struct MeetingRecord {
    QString id; // "yyyyMMdd-HHmmss" in UTC, possibly followed by "-2", "-3" …
    QDateTime date;
    QString transcript;
    QString summary;  // empty until made
    QString readable; // empty until made
    bool readableTruncated = false;
    qint64 readableUnformatted = 0;
    qint64 readableTotal = 0;

    // The first speaker turn with text, on one line, at most 40 characters and "…".
    [[nodiscard]] QString headline() const;

    [[nodiscard]] QByteArray toJson() const;
    // Nothing when a member is missing or of the wrong type.
    [[nodiscard]] static std::optional<MeetingRecord> fromJson(const QByteArray& data);

    friend bool operator==(const MeetingRecord&, const MeetingRecord&) = default;
};

} // namespace veskaro
