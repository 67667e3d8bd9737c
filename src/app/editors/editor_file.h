// SPDX-License-Identifier: MIT
// What a content editor knows of the file it shows, so that it never writes
// over what another writer put there behind its back (a hand edit, a sync
// program, another tool), and so that it can say why it shows nothing.
//
// It keeps the stamp of the version the editor last read or wrote. Before a
// write the editor asks whether the file changed since: with nothing
// pending it reads the file again instead of writing; with edits pending it
// writes its rows and keeps the other writer's file beside them as a dated
// copy (keepChangedCopy), since a merge by entry would have to pick one side
// of an entry both changed. The line it gives for the window says that the
// file could not be read (its entries are off for dictation until mended)
// and where the broken file is or will be kept, or where a copy was kept.
#pragma once

#include <optional>

#include <QString>

#include "core/dictionary/stored_json_file.h"
#include "core/kit/expected.h"
#include "core/kit/file_stamp.h"

namespace veskaro {

class EditorFile {
public:
    // `noun` is the store's ("辞書"), `offForDictation` what a broken file
    // switches off ("辞書の置換ルールと認識ヒント").
    EditorFile(QString path, StoredJSONFile::Decoder decodes, QString noun, QString offForDictation);

    [[nodiscard]] const QString& path() const { return m_path; }

    // The stamp to take before reading, so that a write landing during the
    // read shows as a change afterwards.
    [[nodiscard]] files::FileStamp stampNow() const { return files::stampOf(m_path); }
    // The editor read the file as it stood at `before`; `problem` when it
    // could not be read or decoded (the editor shows it as empty).
    void noteRead(const files::FileStamp& before, std::optional<StoredJSONFile::LoadError> problem);
    // Another writer changed the file since the editor last read or wrote it.
    [[nodiscard]] bool changedBehind() const { return stampNow() != m_seen; }

    // What a write found and left, taken on any thread.
    struct Written {
        std::optional<QString> changedCopy; // the other writer's file, kept
        std::optional<QString> brokenCopy;  // the broken file, set aside by the save
        files::FileStamp stamp;             // the file as the write left it
    };
    // Runs `write` (the store's guarded write, answering where a broken file
    // was set aside), first keeping the file as another writer left it when
    // `keepChanged`. On failure the copy goes again (the file is still in
    // place) and the reason for the user comes back.
    template <class Write>
    [[nodiscard]] Expected<Written, QString> writeKeeping(bool keepChanged, const QDateTime& now,
                                                          Write write) const
    {
        Written written;
        if (keepChanged) {
            auto kept = StoredJSONFile::keepChangedCopy(m_path, m_decodes, now);
            if (!kept)
                return unexpected(changedCopyFailure());
            written.changedCopy = kept.value();
        }
        auto saved = write();
        if (!saved) {
            dropCopy(written.changedCopy);
            return unexpected(saved.error().description());
        }
        written.brokenCopy = saved.value();
        written.stamp = stampNow();
        return written;
    }
    // The write is done: remembers the stamp and the copies it kept.
    void noteWritten(const Written& written);

    // The window's line about the file; nothing while all is well.
    [[nodiscard]] std::optional<QString> note() const;
    // The line is a warning (the entries are off), not a plain remark.
    [[nodiscard]] bool noteIsWarning() const { return m_problem.has_value(); }

private:
    [[nodiscard]] QString changedCopyFailure() const;
    static void dropCopy(const std::optional<QString>& copy);

    QString m_path;
    StoredJSONFile::Decoder m_decodes;
    QString m_noun;
    QString m_offForDictation;
    files::FileStamp m_seen;
    std::optional<StoredJSONFile::LoadError> m_problem;
    std::optional<QString> m_changedCopy;
    std::optional<QString> m_brokenCopy;
};

} // namespace veskaro
