// SPDX-License-Identifier: MIT
// The history folder and its one listing: every reader of the history (the
// list, the statistics, the record loader, retention, the repair sweep) sees
// the same direct, non-hidden entries with the same names and dates.
#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

namespace veskaro::HistoryFolder {

// <data folder>/history. Reading it creates nothing.
[[nodiscard]] QString path();

// One direct entry of a folder, described without following symbolic links.
struct Item {
    QString name;           // file name with extension
    QString baseName;       // name without its last extension ("a.b.wav" -> "a.b")
    QString lowerExtension; // after the last dot, lower-cased; empty when none
    std::optional<QDateTime> modifiedAt; // content modification time (UTC)
    bool isRegularFile = false;
    qint64 size = 0;
};

enum class Attributes { Read, Skip };

// The folder's direct entries whose names do not begin with ".", in listing
// order; nullopt when the folder cannot be listed. With Attributes::Skip only
// the names are filled in (no file is examined), for callers that need the
// dates of a few entries at most.
[[nodiscard]] std::optional<std::vector<Item>> list(const QString& folder, Attributes attributes = Attributes::Read);

// The modification time of one file (not following a link at its end).
[[nodiscard]] std::optional<QDateTime> modifiedAt(const QString& path);

// The splitting used for every history file name.
[[nodiscard]] QString baseName(const QString& fileName);
[[nodiscard]] QString lowerExtension(const QString& fileName);

// Stands for a date that could not be read: earlier than every real date.
[[nodiscard]] QDateTime distantPast();

// <folder>/<name>
[[nodiscard]] QString filePath(const QString& folder, const QString& name);

} // namespace veskaro::HistoryFolder
