// SPDX-License-Identifier: MIT
// Reads the sidecars of a history folder back as records: one per sidecar
// with a final text and a dated base name, in listing order, nothing sorted or
// merged. Recordings are not touched. Blocking: call it off the main thread.
#pragma once

#include <QList>
#include <QString>

#include "core/history/history_record.h"

namespace veskaro::HistoryRecordLoader {

// An unreadable or missing folder gives an empty list; unreadable files, files
// without a final text and names that are not history names are skipped.
[[nodiscard]] QList<HistoryRecord> load(const QString& folder);

} // namespace veskaro::HistoryRecordLoader
