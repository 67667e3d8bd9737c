// SPDX-License-Identifier: MIT
// The scratch folders of meeting audio. The root is this user's private
// scratch folder "veskaro-meeting" (0700, never a predictable path in a
// shared /tmp); reading the sub-folders' paths creates nothing.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::MeetingAudioTemp {

// Created 0700 on first use; nothing when it cannot be made private.
[[nodiscard]] std::optional<QString> root();
[[nodiscard]] std::optional<QString> imported();
[[nodiscard]] std::optional<QString> retained();

// Tests point the root elsewhere; an empty path restores the default.
void setRootForTesting(const QString& path);

} // namespace veskaro::MeetingAudioTemp
