// SPDX-License-Identifier: MIT
#include "core/dictionary/stored_json_file.h"

#include "core/dictionary/stored_json_leftovers.h"

#include <cerrno>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "core/kit/dates.h"
#include "core/kit/temporary_files.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro::StoredJSONFile {

QString description(LoadError error)
{
    switch (error) {
    case LoadError::Unreadable:
        return QStringLiteral("保存先のファイルを開けないため、上書きしませんでした。端末のロックを解除してから、もう一度お試しください");
    case LoadError::Undecodable:
        return QStringLiteral("保存先のファイルが壊れていて読めませんでした");
    }
    return {};
}

QString logDescription(LoadError error)
{
    switch (error) {
    case LoadError::Unreadable:
        return QStringLiteral("unreadable");
    case LoadError::Undecodable:
        return QStringLiteral("undecodable");
    }
    return {};
}

QString PrepareError::description() const
{
    if (kind == Kind::Unreadable)
        return StoredJSONFile::description(LoadError::Unreadable);
    return QStringLiteral("壊れた保存ファイルを退避できなかったため、上書きしませんでした");
}

QString PrepareError::logDescription() const
{
    if (kind == Kind::Unreadable)
        return QStringLiteral("unreadable");
    return QStringLiteral("keep-aside failed: ") + fileError.detail;
}

void logBroken(const QString& path, LoadError error, const QString& noun)
{
    static std::mutex mutex;
    static QHash<QString, BrokenFile> lastNoted; // by file
    const BrokenFile broken{error, files::stampOf(path)};
    {
        std::lock_guard guard(mutex);
        const auto noted = lastNoted.constFind(path);
        if (noted != lastNoted.cend() && *noted == broken)
            return;
        lastNoted.insert(path, broken);
    }
    DiagnosticLog::write(error == LoadError::Unreadable
                             ? noun + QStringLiteral("ファイルを読み込めないため、") + noun + QStringLiteral("なしで続けます")
                             : noun + QStringLiteral("ファイルが壊れているため、") + noun + QStringLiteral("なしで続けます"));
}

namespace {

bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

Expected<std::optional<QByteArray>, LoadError> readBytes(const QString& path)
{
    if (!somethingAt(path))
        return std::optional<QByteArray>();
    if (QFileInfo(path).isDir())
        return unexpected(LoadError::Unreadable);
    auto bytes = files::readAll(path);
    if (!bytes) {
        // Gone between the look and the read: as if it never was.
        if (bytes.error().kind == files::FileErrorKind::NotFound && !somethingAt(path))
            return std::optional<QByteArray>();
        return unexpected(LoadError::Unreadable);
    }
    return std::optional<QByteArray>(std::move(bytes.value()));
}

Expected<PreparedWrite, PrepareError> prepareForWrite(const QString& path, const Decoder& decodes,
                                                      const QDateTime& now)
{
    const files::FileStamp inspected = files::stampOf(path);
    auto bytes = readBytes(path);
    if (!bytes)
        return unexpected(PrepareError{PrepareError::Kind::Unreadable, {}});
    if (!bytes.value() || decodes(**bytes))
        return PreparedWrite(path, std::nullopt, inspected);
    const QString aside = asidePath(path, now);
    // Never replaces a copy kept earlier.
    // Exclusive, and whole or not at all: a crash never leaves an empty copy
    // that looks as if it held the user's file.
    auto kept = files::writeNew(aside, **bytes);
    if (!kept)
        return unexpected(PrepareError{PrepareError::Kind::KeepAsideFailed, kept.error()});
    return PreparedWrite(path, aside, inspected);
}

Expected<void, files::FileError> PreparedWrite::write(const QByteArray& bytes) const
{
    auto written = files::writeAtomically(m_path, bytes);
    // The undecodable file is still in place: its copy is not needed.
    if (!written && m_keptAside)
        QFile::remove(*m_keptAside);
    return written;
}

Expected<files::Replacement, files::FileError> PreparedWrite::replace(const QByteArray& bytes) const
{
    auto replaced = files::replaceAtomically(m_path, bytes);
    if (!replaced && m_keptAside)
        QFile::remove(*m_keptAside);
    return replaced;
}

namespace {

struct NameParts {
    QString folder;
    QString name;
    QString base;
    QString ext;
};

NameParts nameParts(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return {info.path(), name, dot > 0 ? name.left(dot) : name, dot > 0 ? name.mid(dot + 1) : QString()};
}

} // namespace

int removeStaleTemporaryFiles(const QString& path, const QDateTime& modifiedBefore)
{
    const NameParts parts = nameParts(path);
    const QString asidePrefix = parts.base + QStringLiteral(".unreadable-");
    const QString changedPrefix = parts.base + QStringLiteral(".changed-");
    const QString asideEnd = QLatin1Char('.') + parts.ext;
    return files::removeStaleTemporaryFiles(
        parts.folder,
        [&](const QString& name) {
            return name == parts.name ||
                   ((name.startsWith(asidePrefix) || name.startsWith(changedPrefix)) && name.endsWith(asideEnd));
        },
        modifiedBefore);
}

namespace {

// The first free "<base>.<kind>-<yyyyMMdd-HHmmss>[-n].<ext>" beside the file.
QString datedPath(const QString& path, const QDateTime& now, QLatin1StringView kind)
{
    const auto [folder, name, base, ext] = nameParts(path);
    const QString stamp = dates::formatFixed(now, QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = folder + QLatin1Char('/') + base + QLatin1Char('.') + kind + QLatin1Char('-') + stamp;
    QString candidate = stem + QLatin1Char('.') + ext;
    for (int n = 2; somethingAt(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + ext;
    return candidate;
}

} // namespace

QString asidePath(const QString& path, const QDateTime& now)
{
    return datedPath(path, now, QLatin1StringView("unreadable"));
}

QString asidePathPattern(const QString& path, const QString& timePlaceholder)
{
    const auto [folder, name, base, ext] = nameParts(path);
    return folder + QLatin1Char('/') + base + QStringLiteral(".unreadable-") + timePlaceholder + QLatin1Char('.') + ext;
}

Expected<std::optional<QString>, files::FileError> keepChangedCopy(const QString& path, const Decoder& decodes,
                                                                   const QDateTime& now)
{
    auto bytes = readBytes(path);
    // One that cannot be read is never overwritten: the save refuses it.
    if (!bytes || !bytes.value() || !decodes(**bytes))
        return std::optional<QString>();
    const QString copy = datedPath(path, now, QLatin1StringView("changed"));
    // Exclusive and whole, as the copy of a broken file.
    if (auto kept = files::writeNew(copy, **bytes); !kept)
        return unexpected(kept.error());
    return std::optional<QString>(copy);
}

Expected<QString, files::FileError> keepDisplaced(const QString& path, const QString& displaced,
                                                 const QDateTime& now)
{
    // A name taken between the look and the move is met by the next look.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString copy = datedPath(path, now, QLatin1StringView("changed"));
        auto moved = files::moveIfAbsent(displaced, copy);
        if (moved)
            return copy;
        if (moved.error().errnoValue != EEXIST)
            return unexpected(moved.error());
    }
    return unexpected(files::FileError{files::FileErrorKind::Io, EEXIST, QStringLiteral("keep: no free name")});
}

} // namespace veskaro::StoredJSONFile
