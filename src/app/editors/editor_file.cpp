// SPDX-License-Identifier: MIT
#include "app/editors/editor_file.h"

#include <QFile>
#include <QFileInfo>

#include "app/editors/editor_autosave.h"
#include "core/dictionary/guarded_save.h"
#include "core/shell/app_data_directory.h"

namespace veskaro {

// Reads and writes one editor's file so that a version changed elsewhere is kept as a copy before
// the editor's own replaces it. Stamps of the file tell such a change, and the bytes found on
// opening serve a later revert. write and writeKeeping are const: their result must be passed to
// noteWritten after a success, or the next write compares against an old stamp.
EditorFile::EditorFile(QString path, StoredJSONFile::Decoder decodes, QString noun, QString offForDictation)
    : m_path(std::move(path)), m_decodes(std::move(decodes)), m_noun(std::move(noun)),
      m_offForDictation(std::move(offForDictation))
{
}

Expected<std::optional<QByteArray>, StoredJSONFile::LoadError> EditorFile::openBytes()
{
    // Stamped before the read: a change landing between the two leaves an older stamp here and is
    // noticed later, whereas a stamp taken afterwards would pass that change off as already read.
    const files::FileStamp before = stampNow();
    auto bytes = StoredJSONFile::readBytes(m_path);
    noteRead(before, bytes ? std::nullopt : std::optional(bytes.error()));
    m_opened = before;
    // Empty when the read failed or gave no bytes; putBackAsOpened then writes `whenNone` instead.
    m_openedBytes = bytes ? bytes.value() : std::nullopt;
    return bytes;
}

bool EditorFile::changedWithNothingPending(const EditorAutosave& autosave) const
{
    return !autosave.isWriting() && !autosave.isDirty() && changedBehind();
}

Expected<EditorFile::Written, QString> EditorFile::write(const QByteArray& bytes, const QDateTime& now) const
{
    // A new user's data folder may not be there yet.
    AppDataDirectory::ensure(QFileInfo(m_path).absolutePath());
    auto saved = StoredJSONFile::saveGuardedOver(m_path, bytes, m_decodes, now, m_noun, m_seen);
    if (!saved)
        return unexpected(saved.error().description());
    return Written{saved->keptChanged, saved->keptAside, saved->stamp};
}

Expected<EditorFile::Written, QString> EditorFile::writeKeeping(const QDateTime& now,
                                                                const std::function<std::optional<QString>()>& write) const
{
    Written written;
    // The copy must exist before `write` runs, as the other version may be gone afterwards; if it
    // cannot be made, nothing is written.
    if (changedBehind()) {
        auto kept = StoredJSONFile::keepChangedCopy(m_path, m_decodes, now);
        if (!kept)
            return unexpected(changedCopyFailure());
        written.changedCopy = kept.value();
    }
    if (auto failure = write()) {
        dropCopy(written.changedCopy);
        return unexpected(*failure);
    }
    written.stamp = stampNow();
    return written;
}

Expected<EditorFile::Written, QString> EditorFile::putBackAsOpened(const QDateTime& now,
                                                                   const QByteArray& whenNone) const
{
    return write(m_openedBytes.value_or(whenNone), now);
}

// Answers true when the opened content was written back, false when the file still stands as
// opened and needs no write, and nothing when the write failed. Only the failure is told to the
// autosave here; noteReverted is left to the caller.
std::optional<bool> EditorFile::putBackForRevert(EditorAutosave& autosave, const QDateTime& now,
                                                 const QByteArray& whenNone,
                                                 const std::function<void(const Written&)>& noteWritten)
{
    // The autosave must be quiet first: a write ending after the check below would change the file
    // that was just judged.
    autosave.holdPending();
    if (standsAsOpened())
        return false;
    auto written = putBackAsOpened(now, whenNone);
    if (!written) {
        // The store still holds what it held: the rows and the snapshot
        // stay, so that nothing is lost and a second try can still go back.
        autosave.noteRevertFailed(written.error());
        return std::nullopt;
    }
    // Calls the parameter, which hides the member function of the same name.
    noteWritten(*written);
    return true;
}

void EditorFile::noteRead(const files::FileStamp& before, std::optional<StoredJSONFile::LoadError> problem)
{
    m_seen = before;
    m_problem = problem;
}

void EditorFile::noteWritten(const Written& written)
{
    m_seen = written.stamp;
    // The file now holds the editor's rows: it reads again.
    m_problem.reset();
    // An earlier path stays when this write kept no copy, so the note goes on naming it after
    // later saves.
    if (written.changedCopy)
        m_changedCopy = written.changedCopy;
    if (written.brokenCopy)
        m_brokenCopy = written.brokenCopy;
}

QString EditorFile::changedCopyFailure() const
{
    return StoredJSONFile::SaveError{StoredJSONFile::SaveError::Kind::KeepChangedFailed, {}, m_noun}.description();
}

void EditorFile::dropCopy(const std::optional<QString>& copy)
{
    if (copy)
        QFile::remove(*copy);
}

std::optional<QString> EditorFile::note() const
{
    QStringList lines;
    const QString file = m_noun + QStringLiteral("ファイル（") + m_path + QStringLiteral("）");
    // With no problem set, neither comparison holds and the text has no warning line.
    if (m_problem == StoredJSONFile::LoadError::Unreadable)
        lines << QStringLiteral("⚠ ") + file + QStringLiteral("を開けないため、空の状態で表示しています。開けるようになるまで、") +
                     m_offForDictation + QStringLiteral("は音声入力に使われません。開けないファイルは上書きしません。");
    else if (m_problem == StoredJSONFile::LoadError::Undecodable)
        lines << QStringLiteral("⚠ ") + file + QStringLiteral("が壊れていて読めないため、空の状態で表示しています。直すまで、") +
                     m_offForDictation +
                     QStringLiteral("は音声入力に使われません。ここで編集すると、壊れたファイルは ") +
                     StoredJSONFile::asidePathPattern(m_path, QStringLiteral("<保存した日時>")) +
                     QStringLiteral(" として残してから保存します。");
    if (m_brokenCopy)
        lines << QStringLiteral("壊れていた") + m_noun + QStringLiteral("ファイルは ") + *m_brokenCopy +
                     QStringLiteral(" に残しました。");
    if (m_changedCopy)
        lines << QStringLiteral("ほかで変更された") + m_noun + QStringLiteral("ファイルは ") + *m_changedCopy +
                     QStringLiteral(" に残し、この画面の内容で保存しました。");
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace veskaro
