// SPDX-License-Identifier: MIT
// The guard of the program's JSON stores. Reading tells a file that cannot be
// read apart from one that cannot be decoded; preparing a store for a full
// rewrite makes sure no user content is destroyed by the save: a file that
// cannot be read is never overwritten, and a file that cannot be decoded is
// kept under a dated name ("dictionary.unreadable-20260301-093000.json")
// before the new content replaces it.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/kit/expected.h"
#include "core/kit/file_stamp.h"
#include "core/kit/files.h"

namespace veskaro::StoredJSONFile {

enum class LoadError { Unreadable, Undecodable };

[[nodiscard]] QString description(LoadError error);
[[nodiscard]] QString logDescription(LoadError error);

// A store's file that readers take as empty: why, and which version of it, so
// that the same broken file is told of once and a different one again.
struct BrokenFile {
    LoadError error = LoadError::Undecodable;
    files::FileStamp stamp;
    bool operator==(const BrokenFile&) const = default;
};

// Notes in the diagnostic log that the store's readers go on without its
// content, once per version of the broken file; never the file's content.
// `noun` is what the store holds ("辞書", "定型文").
void logBroken(const QString& path, LoadError error, const QString& noun);

// Whether the bytes decode as the store's own record.
using Decoder = std::function<bool(const QByteArray&)>;

// The file's bytes; nullopt when no file exists. A directory or anything else
// standing at the path that cannot be read as a file is Unreadable.
[[nodiscard]] Expected<std::optional<QByteArray>, LoadError> readBytes(const QString& path);

// The decoded record; nullopt when no file exists.
template <class T>
[[nodiscard]] Expected<std::optional<T>, LoadError>
load(const QString& path, const std::function<std::optional<T>(const QByteArray&)>& decode)
{
    auto bytes = readBytes(path);
    if (!bytes)
        return unexpected(bytes.error());
    if (!bytes.value())
        return std::optional<T>();
    auto record = decode(**bytes);
    if (!record)
        return unexpected(LoadError::Undecodable);
    return std::optional<T>(std::move(*record));
}

struct PrepareError {
    enum class Kind { Unreadable, KeepAsideFailed };
    Kind kind = Kind::Unreadable;
    files::FileError fileError; // KeepAsideFailed
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logDescription() const;
};

// A store made ready for a full rewrite. An undecodable file stays in place
// until write() replaces it, so a failed write never leaves the store without
// its file; its kept copy goes again when the write fails, so a failed save
// leaves the folder exactly as it was.
class PreparedWrite {
public:
    explicit PreparedWrite(QString path, std::optional<QString> keptAside = std::nullopt,
                           files::FileStamp inspected = {})
        : m_path(std::move(path)), m_keptAside(std::move(keptAside)), m_inspected(inspected)
    {
    }

    // Where the undecodable file's bytes were kept; nullopt when the path may
    // be written as it is (no file, or a healthy one).
    [[nodiscard]] const std::optional<QString>& keptAside() const { return m_keptAside; }
    // The file as it stood when it was read to be prepared.
    [[nodiscard]] const files::FileStamp& inspected() const { return m_inspected; }

    // Replaces the file atomically with `bytes`.
    Expected<void, files::FileError> write(const QByteArray& bytes) const;
    // The same, handing back the file it replaced (files::replaceAtomically).
    Expected<files::Replacement, files::FileError> replace(const QByteArray& bytes) const;

private:
    QString m_path;
    std::optional<QString> m_keptAside;
    files::FileStamp m_inspected;
};

[[nodiscard]] Expected<PreparedWrite, PrepareError>
prepareForWrite(const QString& path, const Decoder& decodes, const QDateTime& now);

// The first free "<base>.unreadable-<yyyyMMdd-HHmmss>[-n].<ext>" beside the file.
[[nodiscard]] QString asidePath(const QString& path, const QDateTime& now);
// What asidePath() will give when the time is known: the folder and the name
// with a placeholder for the time, for texts that say where a copy will go.
[[nodiscard]] QString asidePathPattern(const QString& path, const QString& timePlaceholder);

// Before a full rewrite over a file another writer changed since the writer
// read it: keeps that file's bytes beside it as
// "<base>.changed-<yyyyMMdd-HHmmss>[-n].<ext>", and gives that location.
// Nothing is kept (nullopt) when no file stands there, or when it does not
// decode: prepareForWrite() keeps such a file aside anyway.
[[nodiscard]] Expected<std::optional<QString>, files::FileError>
keepChangedCopy(const QString& path, const Decoder& decodes, const QDateTime& now);

// Another writer's version of the file, swapped out by a rewrite
// (PreparedWrite::replace) and lying at `displaced`: kept beside the file as
// "<base>.changed-<yyyyMMdd-HHmmss>[-n].<ext>", whose location it gives.
[[nodiscard]] Expected<QString, files::FileError> keepDisplaced(const QString& path, const QString& displaced,
                                                               const QDateTime& now);

} // namespace veskaro::StoredJSONFile
