// SPDX-License-Identifier: MIT
#include "core/meetings/disposable_audio_file.h"

#include <QDir>
#include <QFileInfo>

#include "core/meetings/meeting_audio_temp.h"

namespace veskaro {

// Decides by resolved location whether a path lies under the meeting scratch root, and wraps its
// canonical form in a value if so. inside() gets the root, isInside() compares the two canonical
// paths, and canonical() recurses upwards until it meets an ancestor that exists.
QString DisposableAudioFile::canonical(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(cleaned);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = info.path();
    // The file system root is its own parent, so the recursion ends here.
    if (parent == cleaned)
        return cleaned;
    const QString canonicalParent = canonical(parent);
    // The parent can be "/" itself, and another slash would give "//name".
    if (canonicalParent.endsWith(QLatin1Char('/')))
        return canonicalParent + info.fileName();
    return canonicalParent + QLatin1Char('/') + info.fileName();
}

bool DisposableAudioFile::isInside(const QString& root, const QString& path)
{
    QString rootPath = canonical(root);
    const QString filePath = canonical(path);
    if (rootPath.isEmpty() || filePath.isEmpty())
        return false;
    // The added slash lets root "/a/b" match "/a/b/c" but not "/a/bc".
    if (!rootPath.endsWith(QLatin1Char('/')))
        rootPath += QLatin1Char('/');
    return filePath.startsWith(rootPath) && filePath.size() > rootPath.size();
}

std::optional<DisposableAudioFile> DisposableAudioFile::inside(const MeetingAudioTemp& temp, const QString& path)
{
    const auto root = temp.root();
    if (!root || !isInside(*root, path))
        return std::nullopt;
    return DisposableAudioFile(canonical(path));
}

} // namespace veskaro
