// SPDX-License-Identifier: MIT
#include "core/sync/update_version_source.h"

#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/kit/clock.h"
#include "core/kit/network_policy.h"
#include "core/kit/text.h"

#ifndef VESKARO_UPDATE_VERSION_URL
#define VESKARO_UPDATE_VERSION_URL ""
#endif

namespace veskaro {

namespace {
// Longer than any version text; a page of HTML is not an answer.
constexpr qsizetype kMaxVersionLength = 64;
} // namespace

QUrl UpdateVersionSource::buildTimeAddress()
{
    // Strict parsing makes a malformed address invalid instead of repairing it, and hasAddress()
    // then turns it down.
    return QUrl(QStringLiteral(VESKARO_UPDATE_VERSION_URL), QUrl::StrictMode);
}

// The manager is captured by reference, so it must outlive this object.
UpdateVersionSource::UpdateVersionSource(QUrl address, QNetworkAccessManager& network, const Clock& clock,
                                         QObject* parent)
    : UpdateVersionSource(std::move(address), [&network]() -> QNetworkAccessManager& { return network; }, clock, parent)
{
}

// Only the clock's address is kept, so the clock must outlive this object too.
UpdateVersionSource::UpdateVersionSource(QUrl address, std::function<QNetworkAccessManager&()> network,
                                         const Clock& clock, QObject* parent)
    : QObject(parent), m_address(std::move(address)), m_network(std::move(network)), m_clock(&clock)
{
}

UpdateVersionSource::~UpdateVersionSource()
{
    if (m_reply) {
        // Disconnecting comes first because abort() emits finished(), which would run finish() and
        // emit changed() in the middle of destruction.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool UpdateVersionSource::hasAddress() const
{
    // The same rule as for keyed requests: nobody on the way may change the answer.
    return m_address.isValid() && !m_address.isEmpty() && network_policy::mayCarryCredentials(m_address);
}

bool UpdateVersionSource::mayCheck() const
{
    return hasAddress() && !isBusy();
}

void UpdateVersionSource::refreshNow()
{
    if (!mayCheck())
        return;
    QNetworkRequest request(m_address);
    network_policy::prepareCredentialedRequest(request);
    request.setTransferTimeout(kTimeoutMilliseconds);
    m_reply = m_network().get(request);
    // Stops an over-long answer while it is still arriving. The abort emits finished(), so
    // finish() still runs and clears m_reply, which is why the pointer is tested here.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_reply && received > kMaxAnswerBytes)
            m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, &UpdateVersionSource::finish);
    // Emitted once m_reply is set, so listeners already see isBusy() as true.
    Q_EMIT changed();
}

void UpdateVersionSource::applicationBecameActive()
{
    // The flag is cleared as it is read, so one call of checkOnNextActivation() leads to one
    // check, however often the program becomes active.
    if (!std::exchange(m_checkOnActivation, false))
        return;
    // A request under way answers as well as a new one.
    refreshNow();
}

void UpdateVersionSource::finish()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Cleared before changed() is emitted, so listeners see isBusy() as false and may start
    // another check. The reply is emitting a signal just now, so it is deleted later and stays
    // readable below.
    m_reply = nullptr;
    reply->deleteLater();

    // Without any HTTP answer the attribute is missing and the status becomes 0, which ends in the
    // last branch.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // One byte beyond the limit is asked for to tell a full answer from an over-long one: 4096
    // bytes pass, 4097 fail the size test.
    const QByteArray body = reply->read(kMaxAnswerBytes + 1);
    const auto error = network_policy::finishedError(*reply, body.size() + reply->bytesAvailable());
    if (error == QNetworkReply::NoError && status == 200 && body.size() <= kMaxAnswerBytes) {
        const auto text = text::decodeUtf8Strict(body);
        // Text that is not valid UTF-8 gives an empty line, which is still stored with the time of
        // this answer.
        QString firstLine = text ? text->section(QLatin1Char('\n'), 0, 0) : QString();
        firstLine = text::trimmedWhitespaceAndNewlines(firstLine);
        m_newestVersion = firstLine.left(kMaxVersionLength);
        m_checkedAt = m_clock->now();
        m_requestRejected = false;
    } else if (status >= 300) {
        // Redirects are not followed: an address that moved counts as a refusal too.
        m_requestRejected = true;
    } else {
        // A lost connection or an over-long 200 answer ends here. As with a refusal, the earlier
        // version and its time stay.
        m_requestRejected = false;
    }
    Q_EMIT changed();
}

} // namespace veskaro
