// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_audio_temp.h"

#include "core/kit/files.h"

namespace veskaro {

// Gives the meeting audio folders as paths, or nothing when the root cannot be had. A named root
// is made private again on each call, and an empty one means the user's scratch folder. The
// sub-folder methods go through root() and only append a name.
std::optional<QString> MeetingAudioTemp::root() const
{
    if (!m_root.isEmpty())
        return files::ensurePrivateDirectory(m_root) ? std::optional<QString>(m_root) : std::nullopt;
    auto folder = files::privateScratchDirectory(QStringLiteral("veskaro-meeting"));
    if (!folder)
        return std::nullopt;
    return *folder;
}

std::optional<QString> MeetingAudioTemp::imported() const
{
    auto base = root();
    return base ? std::optional<QString>(*base + QStringLiteral("/imported")) : std::nullopt;
}

std::optional<QString> MeetingAudioTemp::retained() const
{
    auto base = root();
    return base ? std::optional<QString>(*base + QStringLiteral("/retained")) : std::nullopt;
}

} // namespace veskaro
