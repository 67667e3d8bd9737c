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
    enum class Kind { Unreadable, KeepAsideFailed, KeepChangedFailed, WriteFailed };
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

// What a save over a version the writer read found and left.
struct SavedOver {
    std::optional<QString> keptAside;   // the undecodable file, as saveGuarded()
    std::optional<QString> keptChanged; // another writer's version, kept beside
    files::FileStamp stamp;             // the file as written
};
// As saveGuarded(), for a writer (an editor) that read the file as it stood
// at `seen`: the file the write replaces is swapped out in the same step, and
// when another writer put a version there since, even the instant before,
// that version is kept as "<base>.changed-<date>.<ext>". If it cannot be
// kept, it is put back in place and the save fails (KeepChangedFailed).
[[nodiscard]] Expected<SavedOver, SaveError> saveGuardedOver(const QString& path, const QByteArray& bytes,
                                                             const Decoder& decodes, const QDateTime& now,
                                                             const QString& noun, const files::FileStamp& seen);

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
