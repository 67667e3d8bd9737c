// SPDX-License-Identifier: MIT
// One dictation read back from the history folder, as the correction learner
// and the dictionary's suggestion search mine it.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

namespace veskaro {

struct HistoryRecord {
    QDateTime date;              // from the base name
    QString base;                // file name without extension, suffix kept
    std::optional<QString> raw;  // the recognised text before any processing
    QString finalText;           // never empty
    bool isSnippet = false;

    bool operator==(const HistoryRecord&) const = default;
};

} // namespace veskaro
