// SPDX-License-Identifier: MIT
#include "core/meetings/meeting_audio_import.h"

#include "core/kit/text.h"

namespace veskaro::MeetingAudioImport {

// Words a byte count in binary units, so 5,242,880 bytes give "5 MB" and 1,610,612,736 bytes give
// "1.5 GB".
QString sizeText(qint64 bytes)
{
    const double mebibytes = double(bytes) / 1'048'576.0;
    if (mebibytes >= 1024.0)
        return text::formatNumber(mebibytes / 1024.0, 1) + QStringLiteral(" GB");
    return text::formatNumber(mebibytes, 0) + QStringLiteral(" MB");
}

} // namespace veskaro::MeetingAudioImport
