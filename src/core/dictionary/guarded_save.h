// SPDX-License-Identifier: MIT
// The whole save of a guarded JSON store in one step: refuse when the file
// cannot be read, keep an undecodable one aside, replace the file atomically,
// and say what happened in the store's own words (its noun: "定型文", "辞書")
// without any of its content.
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/dictionary/stored_json_file.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "core/platform/user_defaults.h"

namespace veskaro::StoredJSONFile {

struct SaveError {
    enum class Kind { Unreadable, KeepAsideFailed, WriteFailed };
    Kind kind = Kind::WriteFailed;
    files::FileError fileError;
    QString noun; // what the store holds, for the texts

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logDescription() const;
};

// Writes `bytes` to `path`; on success, where the undecodable file was kept
// (nullopt when there was none). Failures are logged.
[[nodiscard]] Expected<std::optional<QString>, SaveError>
saveGuarded(const QString& path, const QByteArray& bytes, const Decoder& decodes, const QDateTime& now,
            const QString& noun);

// What a user-content store (dictionary, snippets) does around that save: when
// the program's own file was set aside, the sync learns it through
// `recoveredFlag`; every save of the program's own file is announced to
// `notifications` as a change of `store`.
[[nodiscard]] Expected<void, SaveError> saveUserContent(const QString& path, const QByteArray& bytes,
                                                        const Decoder& decodes, const QDateTime& now,
                                                        const QString& noun, bool isProgramFile,
                                                        UserDefaults& defaults, const QString& recoveredFlag,
                                                        UserContentNotifications& notifications,
                                                        UserContentNotifications::Store store);
// The part of saveUserContent() after the write, for a write made on another
// thread: run on the thread that owns `defaults` and the listeners.
void announceUserContentSaved(bool keptAside, bool isProgramFile, UserDefaults& defaults,
                              const QString& recoveredFlag, UserContentNotifications& notifications,
                              UserContentNotifications::Store store);

} // namespace veskaro::StoredJSONFile
