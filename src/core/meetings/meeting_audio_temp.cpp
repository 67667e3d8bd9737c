// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_audio_temp.h"

#include <mutex>

#include "core/kit/files.h"

namespace veskaro::MeetingAudioTemp {

namespace {
std::mutex g_mutex;
QString g_testRoot;
} // namespace

std::optional<QString> root()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_testRoot.isEmpty())
            return files::ensurePrivateDirectory(g_testRoot) ? std::optional<QString>(g_testRoot) : std::nullopt;
    }
    auto folder = files::privateScratchDirectory(QStringLiteral("veskaro-meeting"));
    if (!folder)
        return std::nullopt;
    return *folder;
}

std::optional<QString> imported()
{
    auto base = root();
    return base ? std::optional<QString>(*base + QStringLiteral("/imported")) : std::nullopt;
}

std::optional<QString> retained()
{
    auto base = root();
    return base ? std::optional<QString>(*base + QStringLiteral("/retained")) : std::nullopt;
}

void setRootForTesting(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_testRoot = path;
}

} // namespace veskaro::MeetingAudioTemp
