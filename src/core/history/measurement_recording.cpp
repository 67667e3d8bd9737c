// SPDX-License-Identifier: MIT
#include "core/history/measurement_recording.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/history/history_text.h"

namespace veskaro::MeasurementRecording {
namespace {

// Deletes a recording together with the text sidecar whose path is derived from it. A file that is
// already gone counts as removed, while a folder in either place is left alone and makes the
// result false.
bool removeFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

} // namespace

bool discard(const QString& recordingPath)
{
    if (recordingPath.isEmpty())
        return true;
    // Both removals run before their results are combined, so a failure on the audio does not
    // leave the text behind untried.
    const bool audio = removeFile(recordingPath);
    const bool text = removeFile(HistoryText::sidecarPath(recordingPath));
    return audio && text;
}

} // namespace veskaro::MeasurementRecording
