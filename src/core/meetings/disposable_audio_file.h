// SPDX-License-Identifier: MIT
// An audio file that lies inside the meeting scratch root and may therefore
// be deleted. Containment is decided on canonical paths, so neither ".." nor
// a symbolic link can make a file elsewhere look disposable.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

class MeetingAudioTemp;

class DisposableAudioFile {
public:
    [[nodiscard]] const QString& path() const { return m_path; }

    // A value for the path when it lies inside the meeting scratch root.
    [[nodiscard]] static std::optional<DisposableAudioFile> inside(const MeetingAudioTemp& temp, const QString& path);
    // Strictly inside: the root itself, or a sibling whose name merely starts
    // with the root's name, is not.
    [[nodiscard]] static bool isInside(const QString& root, const QString& path);
    // The path with links and "." / ".." resolved; for a path that does not
    // exist yet, its nearest existing parent is resolved.
    [[nodiscard]] static QString canonical(const QString& path);

    friend bool operator==(const DisposableAudioFile&, const DisposableAudioFile&) = default;

private:
    explicit DisposableAudioFile(QString path) : m_path(std::move(path)) {}
    friend class MeetingAudioRetentionAccess;
    QString m_path;
};

// Lets the retention make values for the files it moved.
class MeetingAudioRetentionAccess {
public:
    static DisposableAudioFile make(QString path) { return DisposableAudioFile(std::move(path)); }
};

} // namespace veskaro
