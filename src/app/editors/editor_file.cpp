// SPDX-License-Identifier: MIT
#include "app/editors/editor_file.h"

#include <QFile>

namespace veskaro {

EditorFile::EditorFile(QString path, StoredJSONFile::Decoder decodes, QString noun, QString offForDictation)
    : m_path(std::move(path)), m_decodes(std::move(decodes)), m_noun(std::move(noun)),
      m_offForDictation(std::move(offForDictation))
{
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
    if (written.changedCopy)
        m_changedCopy = written.changedCopy;
    if (written.brokenCopy)
        m_brokenCopy = written.brokenCopy;
}

QString EditorFile::changedCopyFailure() const
{
    return QStringLiteral("ほかで変更された") + m_noun +
           QStringLiteral("ファイルを残しておけなかったため、上書きしませんでした");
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
