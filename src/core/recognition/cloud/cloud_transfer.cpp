// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/cloud_transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include "core/kit/cloud_failure_text.h"
#include "core/kit/network_policy.h"

namespace veskaro {

namespace {

// Accepts no cookie, so none is ever sent back.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

// Both get and the two post overloads pass their request through here, so the credential policy
// applies to each of them.
QNetworkRequest prepared(QNetworkRequest request)
{
    network_policy::prepareCredentialedRequest(request);
    // Our own clock bounds the transfer; Qt's timer would run on real time.
    request.setTransferTimeout(0);
    return request;
}

} // namespace

QString TransportError::description() const
{
    // Only a failed connection carries the network code into its text; it leaves the switch so
    // that the function also ends in a return.
    switch (kind) {
    case Kind::TimedOut:
        return cloud_failure_text::timedOut();
    case Kind::Cancelled:
        return QStringLiteral("通信を取り消しました");
    case Kind::ConnectionFailed:
        break;
    }
    return cloud_failure_text::connectionFailed(networkCode);
}

QString TransportError::logSafeDescription() const
{
    switch (kind) {
    case Kind::TimedOut:
        return QStringLiteral("通信がタイムアウトした");
    case Kind::Cancelled:
        return QStringLiteral("通信を取り消した");
    case Kind::ConnectionFailed:
        break;
    }
    return QStringLiteral("通信に失敗した（コード %1）").arg(networkCode);
}

QNetworkAccessManager* makeEphemeralNetworkManager(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setCookieJar(new NoCookieJar(manager));
    manager->setCache(nullptr);
    // A redirect is not followed unless the request itself sets another policy.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

CloudTransfer::CloudTransfer(QNetworkReply* reply, Clock& clock, TransferLimits limits, OneShot<Result> done)
    : m_reply(reply), m_clock(clock), m_limits(limits), m_done(std::move(done))
{
    // Parented to the reply so that the transfer and the reply go together.
    setParent(reply);
    connect(reply, &QNetworkReply::finished, this, &CloudTransfer::onFinished);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 bytesSent, qint64) {
        // A progress signal with zero bytes does not show that any of the body left; the flag goes
        // into each TransportError.
        if (bytesSent > 0)
            m_bodySent = true;
        armIdleTimer();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &CloudTransfer::armIdleTimer);
    connect(reply, &QNetworkReply::readyRead, this, &CloudTransfer::armIdleTimer);
    armIdleTimer();
    // Set once and not re-armed by progress. With limits of, say, 30 s idle and 300 s whole, a
    // reply trickling in every 10 s keeps the idle timer from firing but still ends at 300 s.
    m_wholeTimer = m_clock.schedule(m_limits.whole, [this] { endWith(TransportError::Kind::TimedOut); });
}

// The reply owns the transfer, so the returned pointer becomes null once the reply is deleted.
QPointer<CloudTransfer> CloudTransfer::get(QNetworkAccessManager& manager, QNetworkRequest request, Clock& clock,
                                           TransferLimits limits, OneShot<Result> done)
{
    return new CloudTransfer(manager.get(prepared(std::move(request))), clock, limits, std::move(done));
}

QPointer<CloudTransfer> CloudTransfer::post(QNetworkAccessManager& manager, QNetworkRequest request,
                                            const QByteArray& body, Clock& clock, TransferLimits limits,
                                            OneShot<Result> done)
{
    return new CloudTransfer(manager.post(prepared(std::move(request)), body), clock, limits, std::move(done));
}

QPointer<CloudTransfer> CloudTransfer::post(QNetworkAccessManager& manager, QNetworkRequest request,
                                            QIODevice* body, Clock& clock, TransferLimits limits,
                                            OneShot<Result> done)
{
    QNetworkReply* reply = manager.post(prepared(std::move(request)), body);
    // The device must stay readable while the upload runs, so the reply takes ownership of it; the
    // caller must not delete it.
    body->setParent(reply);
    return new CloudTransfer(reply, clock, limits, std::move(done));
}

// Has no effect once a result is set or another end reason is recorded. Otherwise the result can
// be delivered before this call returns.
void CloudTransfer::cancel()
{
    endWith(TransportError::Kind::Cancelled);
}

void CloudTransfer::ownManager(QNetworkAccessManager* manager)
{
    m_ownedManager = manager;
    // The transfer may have finished before the manager was handed over; finish has then already
    // run without it, so it is disposed of here.
    if (m_done.isSet())
        dispose(manager);
}

void CloudTransfer::keepSpentIn(SpentTransfers* keeper)
{
    m_keeper = keeper;
}

// Objects go to the keeper if one was set beforehand, otherwise to deleteLater. Deleting at once
// would destroy the reply while its own finished signal is still being handled.
void CloudTransfer::dispose(QObject* object)
{
    if (m_keeper)
        m_keeper->keep(object);
    else
        object->deleteLater();
}

void CloudTransfer::armIdleTimer()
{
    if (m_done.isSet())
        return;
    // Storing the new timer in place of the old one restarts the idle count.
    m_idleTimer = m_clock.schedule(m_limits.idle, [this] { endWith(TransportError::Kind::TimedOut); });
}

void CloudTransfer::endWith(TransportError::Kind kind)
{
    // The first reason wins: a cancel that comes while a timeout is aborting the reply does not
    // change the reported kind.
    if (m_done.isSet() || m_abortReason)
        return;
    // Must be stored before abort(), because onFinished reads it during that call. Without it, a
    // timeout would arrive as OperationCanceledError and be reported as Cancelled.
    m_abortReason = kind;
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort(); // emits finished, which delivers the reason
        return;
    }
    // With no running reply to abort, the result is delivered from here. finish disconnects the
    // reply, so a late finished signal cannot deliver a second one.
    finish(unexpected(TransportError{kind, int(QNetworkReply::OperationCanceledError), m_bodySent}));
}

void CloudTransfer::onFinished()
{
    if (!m_reply)
        return;
    const QByteArray body = m_reply->readAll();
    const auto error = network_policy::finishedError(*m_reply, body.size());
    // Our own reason comes before Qt's error code, which after an abort only tells that the
    // operation was cancelled.
    if (m_abortReason) {
        finish(unexpected(TransportError{*m_abortReason, int(error), m_bodySent}));
        return;
    }
    // Errors the policy does not class as transport failures fall through and are delivered as an
    // HttpReply, leaving the status and body for the caller to judge.
    if (network_policy::isTransportFailure(error)) {
        const auto kind = error == QNetworkReply::TimeoutError ? TransportError::Kind::TimedOut
                        : error == QNetworkReply::OperationCanceledError ? TransportError::Kind::Cancelled
                                                                          : TransportError::Kind::ConnectionFailed;
        finish(unexpected(TransportError{kind, int(error), m_bodySent}));
        return;
    }
    HttpReply reply;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status attribute, the reply keeps the default status of HttpReply.
    if (status.isValid())
        reply.status = status.toInt();
    reply.body = body;
    finish(std::move(reply));
}

// Stops both timers and disconnects the reply first, so that nothing can end the transfer again
// while the result is handed over. Without a keeper, deletion waits for the event loop, which
// keeps m_done alive for the last step.
void CloudTransfer::finish(Result result)
{
    m_idleTimer.reset();
    m_wholeTimer.reset();
    if (m_reply) {
        m_reply->disconnect(this);
        dispose(m_reply); // takes this transfer with it
    }
    if (m_ownedManager)
        dispose(m_ownedManager);
    // Delivering may resume a coroutine that starts new work; do it last.
    m_done.set(std::move(result));
}

} // namespace veskaro
