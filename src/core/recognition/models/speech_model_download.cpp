// SPDX-License-Identifier: MIT
#include "core/recognition/models/speech_model_download.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent>

#include "core/kit/clock.h"
#include "core/kit/files.h"
#include "core/kit/network_policy.h"

namespace veskaro {

using Cause = SpeechModelInstallError::Cause;

namespace {

// "bytes 100-999/1000" → 100; nothing when the header is absent or not that shape.
std::optional<qint64> contentRangeStart(const QByteArray& header)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes "))
        return std::nullopt;
    const qsizetype dash = value.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool ok = false;
    // The 6 skips "bytes ". In "bytes 100-999/1000" the dash is at 9, so three characters, "100",
    // are read.
    const qint64 start = value.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

// Errors that mean no host was reached. onFinished() asks only when no status came, to tell a
// missing network from a lost connection.
bool unreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace

// Fetches one model into a partial file that a later start() can resume. start() checks and opens
// the file, request() sends, onMetaData() decides whether the body may be stored, and
// onReadyRead() appends it. onFinished() sorts out the ending and leads to verify(), which
// installs off the main thread. Each run ends in finish().
SpeechModelDownload::SpeechModelDownload(Services services, QUrl address, QString folder, SpeechModelEntry entry,
                                         QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_address(std::move(address)), m_folder(std::move(folder)),
      m_entry(std::move(entry))
{
    m_progress.totalBytes = m_entry.sizeBytes;
}

SpeechModelDownload::~SpeechModelDownload()
{
    if (m_reply) {
        // Disconnected first because abort() emits finished at once, which would run onFinished()
        // on an object being destroyed. The partial file is only closed, so it can be resumed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    closePartial();
}

// Does nothing while a download is running. A failed check emits finished before this method
// returns, so connect to the signal first.
void SpeechModelDownload::start()
{
    if (m_running)
        return;
    m_running = true;
    m_abortError.reset();
    m_restartedFromZero = false;
    m_rate.reset();

    const qint64 memory = m_services.physicalMemory ? m_services.physicalMemory()
                                                    : SpeechModelInstaller::systemPhysicalMemory();
    if (auto tooBig = SpeechModelInstaller::memoryCheck(m_entry.fileName, m_entry.sizeBytes, memory)) {
        finish({.error = *tooBig});
        return;
    }
    // The same rule is applied to each redirect target in request().
    if (!network_policy::mayCarryCredentials(m_address)) {
        finish({.error = SpeechModelInstallError{.cause = Cause::NotSecure, .fileName = m_entry.fileName}});
        return;
    }
    if (auto made = files::ensurePrivateDirectory(m_folder, files::ExistingFolder::KeepPermissions); !made) {
        finish({.error = SpeechModelInstallError{
                    .cause = Cause::WriteFailed, .fileName = m_entry.fileName, .detail = made.error().detail}});
        return;
    }
    const QString partial = SpeechModelInstaller::partialPath(m_folder, m_entry.fileName);
    qint64 existing = SpeechModelInstaller::partialSize(m_folder, m_entry.fileName);
    // More bytes than the model has cannot be the beginning of it, so the part is thrown away.
    if (existing > m_entry.sizeBytes) {
        QFile::remove(partial);
        existing = 0;
    }
    m_written = existing;
    m_progress = {.receivedBytes = existing, .totalBytes = m_entry.sizeBytes};
    // Everything was fetched earlier but not installed, so no request is needed.
    if (existing == m_entry.sizeBytes) {
        verify();
        return;
    }
    const qint64 needed = m_entry.sizeBytes - existing;
    const qint64 free = m_services.freeSpace ? m_services.freeSpace(m_folder)
                                             : SpeechModelInstaller::systemFreeSpace(m_folder);
    // Only the missing bytes must fit: of 1000 with 400 held and 500 free, 600 are needed and 100
    // are reported as lacking. A negative free value does not stop the download.
    if (free >= 0 && free < needed) {
        finish({.error = SpeechModelInstallError{
                    .cause = Cause::DiskFull, .fileName = m_entry.fileName, .bytes = needed - free}});
        return;
    }
    // O_APPEND puts each write at the file's end, also after it was cut to zero, so no seek is
    // needed. O_NOFOLLOW refuses a symbolic link in its place.
    m_fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                  0600);
    if (m_fd < 0) {
        finish({.error = SpeechModelInstallError{.cause = Cause::WriteFailed,
                                                 .fileName = m_entry.fileName,
                                                 .detail = QString::fromLocal8Bit(std::strerror(errno))}});
        return;
    }
    report();
    request();
}

// Called by start() and once more by onFinished() when the held part did not fit. It relies on
// m_written being the length of the partial file.
void SpeechModelDownload::request()
{
    QNetworkRequest request(m_address);
    // Nothing of another exchange goes along: no cache, no cookies, no
    // credentials (network_policy's rules), but redirects are judged here.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Our own clock bounds a stalled transfer.
    request.setTransferTimeout(0);
    // The bytes must arrive as published: a compressed body could not be resumed by offset.
    request.setRawHeader("Accept-Encoding", "identity");
    // With 400 bytes held this asks for "bytes=400-". Without any, no range is sent and a plain
    // 200 is expected.
    if (m_written > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_written) + '-');
    // Nothing is stored until onMetaData() has approved the answer to this request.
    m_bodyAccepted = false;
    m_reply = m_services.network->get(request);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (!m_reply)
            return;
        // Qt holds the redirect until redirectAllowed is emitted. A refused target keeps the
        // partial file, whose bytes came from before.
        if (network_policy::mayCarryCredentials(target)) {
            Q_EMIT m_reply->redirectAllowed();
            return;
        }
        abortWith({.cause = Cause::NotSecure, .fileName = m_entry.fileName}, /*removePartial=*/false);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &SpeechModelDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &SpeechModelDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SpeechModelDownload::onFinished);
    armIdleTimer();
}

// Statuses other than 200 and 206 leave m_bodyAccepted false, so their body is dropped and
// onFinished() reports them.
void SpeechModelDownload::onMetaData()
{
    if (!m_reply || m_abortError)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206) {
        // Only the continuation of what we hold may be appended.
        const auto start = contentRangeStart(m_reply->rawHeader("Content-Range"));
        // With 400 bytes held, "bytes 400-999/1000" fits. Any other start would leave a gap or a
        // repeat in the file.
        m_bodyAccepted = start && *start == m_written;
        if (!m_bodyAccepted)
            abortWith({.cause = Cause::ConnectionLost, .fileName = m_entry.fileName}, /*removePartial=*/true);
        return;
    }
    if (status == 200) {
        // The whole file again: the host ignored the range.
        if (m_written > 0) {
            // The old bytes must go before the full body is appended, or the file would hold its
            // beginning twice.
            if (::ftruncate(m_fd, 0) != 0) {
                abortWith({.cause = Cause::WriteFailed, .fileName = m_entry.fileName}, true);
                return;
            }
            m_written = 0;
            m_rate.reset();
        }
        m_bodyAccepted = true;
    }
}

void SpeechModelDownload::onReadyRead()
{
    if (!m_reply || m_abortError)
        return;
    // Any arriving data shows that the connection is alive, even a body that is then dropped.
    armIdleTimer();
    const QByteArray data = m_reply->readAll();
    if (!m_bodyAccepted || data.isEmpty())
        return; // an error page's body, or a redirect's
    // A body longer than the expected size cannot match the checksum, so it is stopped without
    // filling the disk.
    if (m_written + data.size() > m_entry.sizeBytes) {
        abortWith({.cause = Cause::ChecksumMismatch, .fileName = m_entry.fileName}, /*removePartial=*/true);
        return;
    }
    if (auto written = files::writeFully(m_fd, data); !written) {
        const int error = written.error().errnoValue;
        // A file size limit and a used-up quota look like a full disk to the user, so the three
        // are reported alike.
        const bool full = error == ENOSPC || error == EFBIG || error == EDQUOT;
        abortWith({.cause = full ? Cause::DiskFull : Cause::WriteFailed,
                   .fileName = m_entry.fileName,
                   .detail = written.error().detail},
                  /*removePartial=*/true);
        return;
    }
    // Raised only after a complete write, because this count is also the offset for resuming.
    m_written += data.size();
    m_rate.add(m_services.clock->monotonic(), m_written);
    report();
}

void SpeechModelDownload::onFinished()
{
    if (!m_reply)
        return;
    // The last bytes may come with the end.
    if (!m_abortError && m_reply->bytesAvailable() > 0)
        onReadyRead();
    // Cleared only now, since onReadyRead() above needs it. The timer is stopped after that call
    // because the call arms it again.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_idleTimer.reset();
    reply->disconnect(this);
    reply->deleteLater();

    // Looked at before the reply's own error, because abort() makes the reply end with an error
    // that would hide the real reason.
    if (m_abortError) {
        const SpeechModelInstallError error = *m_abortError;
        closePartial();
        if (m_removePartialOnAbort)
            QFile::remove(SpeechModelInstaller::partialPath(m_folder, m_entry.fileName));
        finish({.error = error});
        return;
    }
    const QNetworkReply::NetworkError networkError = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The partial file stays in place, so the next start() goes on from there.
    if (network_policy::isTransportFailure(networkError) || !statusAttribute.isValid()) {
        closePartial();
        const bool nothingCame = !statusAttribute.isValid() && unreachable(networkError);
        finish({.error = SpeechModelInstallError{.cause = nothingCame ? Cause::NoNetwork : Cause::ConnectionLost,
                                                 .fileName = m_entry.fileName,
                                                 .detail = QString::number(int(networkError))}});
        return;
    }
    const int status = statusAttribute.toInt();
    // The flag keeps a host that answers 416 every time from causing an endless loop; the second
    // one is reported as an HTTP error.
    if (status == 416 && !m_restartedFromZero) {
        // What we hold does not fit the file the host has now: start over once.
        m_restartedFromZero = true;
        if (::ftruncate(m_fd, 0) == 0) {
            m_written = 0;
            m_rate.reset();
            report();
            request();
            return;
        }
    }
    if (status >= 300 || !m_bodyAccepted) {
        closePartial();
        // A server error may pass; what a client error refused will not.
        if (status < 500)
            QFile::remove(SpeechModelInstaller::partialPath(m_folder, m_entry.fileName));
        finish({.error = SpeechModelInstallError{.cause = Cause::Http, .fileName = m_entry.fileName, .httpStatus = status}});
        return;
    }
    closePartial();
    // The reply ended cleanly but short. What came is kept for resuming.
    if (m_written < m_entry.sizeBytes) {
        finish({.error = SpeechModelInstallError{.cause = Cause::ConnectionLost, .fileName = m_entry.fileName}});
        return;
    }
    // Too many bytes would have aborted and too few returned above, so the size is exact here and
    // only the content is left to check.
    verify();
}

// The first reason wins: a cancel after a timeout changes nothing. The partial file is not removed
// here but in onFinished(), after it is closed.
void SpeechModelDownload::abortWith(SpeechModelInstallError error, bool removePartial)
{
    if (m_abortError)
        return;
    m_abortError = std::move(error);
    m_removePartialOnAbort = removePartial;
    // finished is emitted inside abort(), so the whole ending may have run when this returns.
    // Callers should touch nothing afterwards.
    if (m_reply)
        m_reply->abort(); // finished follows, which ends the download
}

// Has no effect once verification runs. Unlike a timeout, a cancel discards the bytes fetched so
// far.
void SpeechModelDownload::cancel()
{
    if (!m_running || m_verifying)
        return;
    abortWith({.cause = Cause::Cancelled, .fileName = m_entry.fileName}, /*removePartial=*/true);
}

// Reached from onFinished() and straight from start() when the part is already complete. Speed and
// time left are cleared, as they describe the transfer only.
void SpeechModelDownload::verify()
{
    m_verifying = true;
    m_progress.receivedBytes = m_entry.sizeBytes;
    m_progress.verifying = true;
    m_progress.bytesPerSecond.reset();
    m_progress.secondsLeft.reset();
    Q_EMIT progressed(m_progress);
    auto* watcher = new QFutureWatcher<Expected<QString, SpeechModelInstallError>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const auto installed = watcher->result();
        // Cleared before finish(), so that a listener can start again from the signal.
        m_verifying = false;
        if (installed)
            finish({.installedPath = installed.value()});
        else
            finish({.error = installed.error()});
    });
    // Hashing and loading a model takes seconds: off the main thread.
    watcher->setFuture(QtConcurrent::run(
        [folder = m_folder, entry = m_entry, loadTest = m_services.loadTest] {
            // Works on copies of folder, entry and load test and not on this object, which may be
            // destroyed while the worker still runs.
            return SpeechModelInstaller::installDownloaded(folder, entry, loadTest);
        }));
}

// The single way out of a run. The state is reset before the signal, so a listener may call
// start() at once; nothing may follow the signal for the same reason.
void SpeechModelDownload::finish(SpeechModelDownloadResult result)
{
    m_running = false;
    m_idleTimer.reset();
    closePartial();
    // An empty part holds nothing to resume.
    if (result.error && SpeechModelInstaller::partialSize(m_folder, m_entry.fileName) == 0)
        QFile::remove(SpeechModelInstaller::partialPath(m_folder, m_entry.fileName));
    Q_EMIT finished(result);
}

void SpeechModelDownload::closePartial()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Marks the file as closed, so that repeated calls do nothing and a descriptor number
        // since given to another file is not closed.
        m_fd = -1;
    }
}

void SpeechModelDownload::report()
{
    // After a restart from zero this value goes down again, so listeners must not expect it only
    // to grow.
    m_progress.receivedBytes = m_written;
    m_progress.bytesPerSecond = m_rate.bytesPerSecond();
    m_progress.secondsLeft = m_rate.secondsLeft(m_entry.sizeBytes - m_written);
    m_progress.verifying = false;
    Q_EMIT progressed(m_progress);
}

// Each call replaces the timer before it, so the limit runs from the last sign of life and not
// from the start. A timeout keeps the partial file.
void SpeechModelDownload::armIdleTimer()
{
    m_idleTimer = m_services.clock->schedule(kIdleLimit, [this] {
        abortWith({.cause = Cause::TimedOut, .fileName = m_entry.fileName}, /*removePartial=*/false);
    });
}

} // namespace veskaro
