// SPDX-License-Identifier: MIT
// The scratch folders of meeting audio. The root is this user's private
// scratch folder "veskaro-meeting" (0700, never a predictable path in a
// shared /tmp) unless the owner names another; reading the sub-folders'
// paths creates nothing.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

class MeetingAudioTemp {
public:
    // The user's private scratch folder.
    MeetingAudioTemp() = default;
    // Another root (a test's own folder), made private on first use.
    explicit MeetingAudioTemp(QString root) : m_root(std::move(root)) {}

    // Created 0700 on first use; nothing when it cannot be made private.
    [[nodiscard]] std::optional<QString> root() const;
    [[nodiscard]] std::optional<QString> imported() const;
    [[nodiscard]] std::optional<QString> retained() const;

private:
    QString m_root;
};

} // namespace veskaro
