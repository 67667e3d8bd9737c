// SPDX-License-Identifier: MIT
#include "core/shell/diagnostic_log.h"

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/shell/app_data_directory.h"

namespace veskaro::DiagnosticLog {

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

const Clock* g_clock = nullptr;

bool writeFully(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Cuts the open file down to a tail that starts with a whole line. On any
// failure the file is left as it was and the caller appends to it.
void rollOver(int fd, qint64 size)
{
    QByteArray content(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, content.data() + got, size_t(size - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        got += n;
    }
    QByteArray kept = content.right(kKeepBytes);
    const qsizetype lf = kept.indexOf('\n');
    if (lf >= 0)
        kept = kept.mid(lf + 1);
    if (::ftruncate(fd, 0) != 0)
        return;
    ::pwrite(fd, kept.constData(), size_t(kept.size()), 0);
}

} // namespace

QString path()
{
    return AppDataDirectory::filePath(QStringLiteral("debug-keys.log"));
}

void setClock(const Clock* clock)
{
    g_clock = clock;
}

void write(const QString& message)
{
    write(message, path());
}

void write(const QString& message, const QString& path)
{
    const QDateTime now = g_clock ? g_clock->now() : RealClock::shared().now();
    const QByteArray line = (dates::toIso8601(now) + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();

    std::lock_guard lock(logMutex());
    // O_APPEND puts every line at the true end even if positioning would fail,
    // so no earlier line is overwritten and no gap is left.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > kMaxBytes)
        rollOver(fd, st.st_size);
    writeFully(fd, line.constData(), line.size());
    ::close(fd);
}

} // namespace veskaro::DiagnosticLog
