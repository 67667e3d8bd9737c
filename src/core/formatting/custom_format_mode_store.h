// SPDX-License-Identifier: MIT
// The user's custom formatting modes, kept in "custom-modes.json" in the data
// folder: {"modes": [ … ]}, pretty-printed with sorted keys.
//
// The guard of the JSON stores applies: a file that exists but cannot be
// read blocks every write, so that a passing I/O failure never turns into an
// empty list on disk; a file that reads but does not decode is copied aside
// ("custom-modes.unreadable-<date>.json") before the first write replaces it. Saves report whether they reached the disk, and the
// change notification follows only a successful write.
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/formatting/custom_format_mode.h"
#include "core/kit/expected.h"

namespace veskaro {

class Clock;
class UserContentNotifications;

struct CustomFormatModeStoreError {
    enum class Kind {
        UnreadableFile, // the existing file could not be read; nothing was written
        MoveAsideFailed, // the undecodable file could not be kept aside; nothing was written
        WriteFailed,
    };
    Kind kind = Kind::WriteFailed;
    QString detail; // log-safe

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
};

class CustomFormatModeStore {
public:
    // `clock` stamps the names of files moved aside; saves of the standard
    // file are announced to `notifications`.
    CustomFormatModeStore(QString filePath, const Clock& clock, UserContentNotifications& notifications);

    // <data folder>/custom-modes.json
    [[nodiscard]] static QString defaultFilePath();
    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    [[nodiscard]] UserContentNotifications& notifications() const { return m_notifications; }

    // The stored list; empty for a missing, unreadable or undecodable file.
    [[nodiscard]] QList<CustomFormatMode> all() const;
    // The first mode with exactly this id (no "custom:" prefix).
    [[nodiscard]] std::optional<CustomFormatMode> find(const QString& id) const;

    Expected<QList<CustomFormatMode>, CustomFormatModeStoreError> upsert(const CustomFormatMode& mode);
    Expected<QList<CustomFormatMode>, CustomFormatModeStoreError> remove(const QString& id);
    Expected<void, CustomFormatModeStoreError> replaceAll(const QList<CustomFormatMode>& modes);

    // The file layout, for backup and sync.
    [[nodiscard]] static QByteArray encode(const QList<CustomFormatMode>& modes);
    [[nodiscard]] static std::optional<QList<CustomFormatMode>> decode(const QByteArray& bytes);

private:
    Expected<void, CustomFormatModeStoreError> save(const QList<CustomFormatMode>& modes);

    QString m_filePath;
    const Clock& m_clock;
    UserContentNotifications& m_notifications;
};

} // namespace veskaro
