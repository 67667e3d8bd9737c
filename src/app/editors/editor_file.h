// SPDX-License-Identifier: MIT
// What a content editor knows of the file it shows, so that it never writes
// over what another writer put there behind its back (a hand edit, a sync
// program, another tool), and so that it can say why it shows nothing.
//
// It keeps the stamp of the version the editor last read or wrote. With
// nothing pending, an editor whose file changed since reads it again
// (changedWithNothingPending). A write compares at the write itself, on
// whichever thread it runs: the file it replaces is swapped out in the same
// step (StoredJSONFile::saveGuardedOver), so that a change made while a
// write was being prepared, or the instant before it, is not lost. When the
// file had changed, the editor's rows are written and the other writer's
// file is kept beside them as a dated copy, since a merge by entry would
// have to pick one side of an entry both changed. The line it gives for the
// window says that the file could not be read (its entries are off for
// dictation until mended) and where the broken file is or will be kept, or
// where a copy was kept.
//
// It also keeps the file's bytes as the editor opened it, so that a revert
// puts back that very file, a broken one included: writing the editor's
// empty rows in its place would make it look healthy while its entries
// stayed off.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/dictionary/stored_json_file.h"
#include "core/kit/expected.h"
#include "core/kit/file_stamp.h"

namespace veskaro {

class EditorAutosave;

class EditorFile {
public:
    // `noun` is the store's ("辞書"), `offForDictation` what a broken file
    // switches off ("辞書の置換ルールと認識ヒント").
    EditorFile(QString path, StoredJSONFile::Decoder decodes, QString noun, QString offForDictation);

    [[nodiscard]] const QString& path() const { return m_path; }

    // The stamp to take before reading, so that a write landing during the
    // read shows as a change afterwards.
    [[nodiscard]] files::FileStamp stampNow() const { return files::stampOf(m_path); }
    // Reads the file as the editor opens it (or opens it again): its record,
    // nullopt when no file stands there, or why it could not be read (the
    // editor shows it as empty). Its stamp and bytes are kept for the guard
    // and for a revert.
    template <class T>
    [[nodiscard]] Expected<std::optional<T>, StoredJSONFile::LoadError>
    open(const std::function<std::optional<T>(const QByteArray&)>& decode)
    {
        auto bytes = openBytes();
        if (!bytes)
            return unexpected(bytes.error());
        if (!bytes.value())
            return std::optional<T>();
        auto record = decode(**bytes);
        if (!record) {
            m_problem = StoredJSONFile::LoadError::Undecodable;
            return unexpected(StoredJSONFile::LoadError::Undecodable);
        }
        return std::optional<T>(std::move(*record));
    }
    // The editor read the file as it stood at `before` without opening it
    // afresh (a merge of another writer's change); `problem` when it could
    // not be read or decoded.
    void noteRead(const files::FileStamp& before, std::optional<StoredJSONFile::LoadError> problem);
    // Another writer changed the file since the editor last read or wrote it.
    [[nodiscard]] bool changedBehind() const { return !files::sameVersion(stampNow(), m_seen); }
    // The file changed behind an editor with nothing to write: it should be
    // read again.
    [[nodiscard]] bool changedWithNothingPending(const EditorAutosave& autosave) const;
    // Nothing was written to the file since the editor opened it: a revert
    // has nothing to put back.
    [[nodiscard]] bool standsAsOpened() const { return files::sameVersion(stampNow(), m_opened); }

    // What a write found and left, taken on any thread.
    struct Written {
        std::optional<QString> changedCopy; // the other writer's file, kept
        std::optional<QString> brokenCopy;  // the broken file, set aside by the save
        files::FileStamp stamp;             // the file as the write left it
    };
    // Writes `bytes` in place of the file (guarded as the store's own saves),
    // keeping another writer's version beside them when the file changed
    // since the editor last read or wrote it; on failure the reason for the
    // user. Any thread.
    [[nodiscard]] Expected<Written, QString> write(const QByteArray& bytes, const QDateTime& now) const;
    // For an editor that writes through another owner of the file (the
    // controller's custom modes): runs `write` (answering the reason on
    // failure), first keeping the file as another writer left it when it
    // changed since the editor last read or wrote it. The comparison is made
    // just before the write, not at the write itself: only for writes made
    // at once on the main thread. On failure the copy goes again (the file
    // is still in place).
    [[nodiscard]] Expected<Written, QString> writeKeeping(const QDateTime& now,
                                                          const std::function<std::optional<QString>()>& write) const;
    // Writes back the file as the editor last opened it, byte for byte, or
    // `whenNone` when no file stood there or it could not be read; guarded
    // as any write.
    [[nodiscard]] Expected<Written, QString> putBackAsOpened(const QDateTime& now, const QByteArray& whenNone) const;
    // A revert's write: stops `autosave`'s pending save, then puts back the
    // file as opened unless nothing was written since, handing what the
    // write left to `noteWritten`. Whether it wrote; nullopt when it could
    // not (the autosave says so, and the rows should stay).
    [[nodiscard]] std::optional<bool> putBackForRevert(EditorAutosave& autosave, const QDateTime& now,
                                                       const QByteArray& whenNone,
                                                       const std::function<void(const Written&)>& noteWritten);
    // The write is done: remembers the stamp and the copies it kept.
    void noteWritten(const Written& written);

    // The window's line about the file; nothing while all is well.
    [[nodiscard]] std::optional<QString> note() const;
    // The line is a warning (the entries are off), not a plain remark.
    [[nodiscard]] bool noteIsWarning() const { return m_problem.has_value(); }

private:
    [[nodiscard]] Expected<std::optional<QByteArray>, StoredJSONFile::LoadError> openBytes();
    [[nodiscard]] QString changedCopyFailure() const;
    static void dropCopy(const std::optional<QString>& copy);

    QString m_path;
    StoredJSONFile::Decoder m_decodes;
    QString m_noun;
    QString m_offForDictation;
    files::FileStamp m_seen;
    // The file as the editor last opened it: no bytes when none stood there
    // or it could not be read.
    files::FileStamp m_opened;
    std::optional<QByteArray> m_openedBytes;
    std::optional<StoredJSONFile::LoadError> m_problem;
    std::optional<QString> m_changedCopy;
    std::optional<QString> m_brokenCopy;
};

} // namespace veskaro
