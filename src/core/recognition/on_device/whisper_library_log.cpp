// SPDX-License-Identifier: MIT
#include "core/recognition/on_device/whisper_library_log.h"

#include <QStringList>

namespace veskaro::WhisperLibraryLog {

std::optional<QString> lineFor(bool isError, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!isError || trimmed.isEmpty())
        return std::nullopt;
    static const QStringList kRoutine{QStringLiteral("unknown token"), QStringLiteral("failed to decode"),
                                      QStringLiteral("failed to encode")};
    for (const QString& routine : kRoutine) {
        if (trimmed == routine || trimmed.endsWith(QStringLiteral(": ") + routine))
            return std::nullopt;
    }
    // The library's own words, which the program cannot translate, marked as such.
    return QStringLiteral("whisper.cpp のエラー（原文）: ") + trimmed;
}

} // namespace veskaro::WhisperLibraryLog
