// SPDX-License-Identifier: MIT
#include "core/shell/diagnostic_log.h"

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/shell/app_data_directory.h"

namespace veskaro::DiagnosticLog {

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Cuts the open file down to a tail that starts with a whole line. On any
// failure the file is left as it was and the caller appends to it.
void rollOver(int fd, qint64 size)
{
    const auto content = files::readAt(fd, 0, size);
    if (!content || content->size() != size)
        return;
    QByteArray kept = content->right(kKeepBytes);
    const qsizetype lf = kept.indexOf('\n');
    if (lf >= 0)
        kept = kept.mid(lf + 1);
    if (::ftruncate(fd, 0) != 0)
        return;
    (void)files::writeFullyAt(fd, kept, 0);
}

} // namespace

QString path()
{
    return AppDataDirectory::filePath(QStringLiteral("debug-keys.log"));
}

void write(const QString& message)
{
    write(message, path());
}

void write(const QString& message, const QString& path)
{
    // Stateless, so any thread may write at any time, even while the program
    // shuts down.
    const RealClock clock;
    Writer(path, clock).write(message);
}

Writer::Writer(QString path, const Clock& clock) : m_path(std::move(path)), m_clock(clock) {}

void Writer::write(const QString& message) const
{
    const QString stamp = dates::toIso8601(m_clock.now()) + QLatin1Char(' ');
    const QByteArray line = (stamp + message + QLatin1Char('\n')).toUtf8();

    std::lock_guard lock(logMutex());
    // O_APPEND puts every line at the true end even if positioning would fail,
    // so no earlier line is overwritten and no gap is left.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > kMaxBytes)
        rollOver(fd, st.st_size);
    (void)files::writeFully(fd, line);
    ::close(fd);
}

} // namespace veskaro::DiagnosticLog
