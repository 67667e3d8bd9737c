// SPDX-License-Identifier: MIT
#include "core/dictionary/import_undo.h"

#include "core/kit/files.h"

namespace veskaro {

ImportUndo::ImportUndo(QString storePath, QByteArray written, std::function<bool()> restore,
                       std::function<void()> flushPending)
    : m_storePath(std::move(storePath))
    , m_written(std::move(written))
    , m_restore(std::move(restore))
    , m_flushPending(std::move(flushPending))
{
}

std::optional<QByteArray> ImportUndo::bytesAt(const QString& path)
{
    auto bytes = files::readAll(path);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

ImportUndo::Result ImportUndo::undo() const
{
    // Must come before the file is read, or edits still held in the editor would be missed by the
    // comparison.
    if (m_flushPending)
        m_flushPending();
    const auto now = bytesAt(m_storePath);
    // Whole contents are compared, so a rewrite with identical bytes still allows the undo. An
    // unreadable file counts as ChangedSince; Failed comes only from the restore.
    if (!now || *now != m_written)
        return Result::ChangedSince;
    return m_restore() ? Result::Undone : Result::Failed;
}

} // namespace veskaro
