// SPDX-License-Identifier: MIT
// Taking one import back in one step: the store's content as the import
// found it is saved again, but only while the store's file still holds
// exactly what the import wrote — an edit made since (in the editor, by a
// sync) is never undone along with it.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace veskaro {

class ImportUndo {
public:
    enum class Result { Undone, ChangedSince, Failed };

    // `written`: the file's bytes right after the import saved; `restore`
    // saves the content from before (through the store, which announces it)
    // and answers whether that worked. `flushPending` first has an open
    // editor write its unsaved edits, so that they count as a change since.
    ImportUndo(QString storePath, QByteArray written, std::function<bool()> restore,
               std::function<void()> flushPending = {});

    // Once only: a second call finds the file changed by the first.
    [[nodiscard]] Result undo() const;

    // The bytes at `path` now, for `written`; nothing when they cannot be read.
    [[nodiscard]] static std::optional<QByteArray> bytesAt(const QString& path);

private:
    QString m_storePath;
    QByteArray m_written;
    std::function<bool()> m_restore;
    std::function<void()> m_flushPending;
};

} // namespace veskaro
