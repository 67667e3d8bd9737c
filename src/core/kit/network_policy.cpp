// SPDX-License-Identifier: MIT
#include "core/kit/network_policy.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include "core/kit/text.h"

namespace veskaro::network_policy {

// A host is required even for "https" and "wss", and any scheme other than the four tested here is
// refused.
bool mayCarryCredentials(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress only parses literal addresses and looks nothing up, so any name other than
    // "localhost" gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The range below 0x20 includes the tab. An empty value passes, and so do characters above 0x7F.
bool isSafeHeaderValue(const QString& value)
{
    for (QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The attributes belong to this one request object, so they must be set before it is handed to the
// manager.
void prepareCredentialedRequest(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < 200) || error == QNetworkReply::ProtocolFailure
        || error == QNetworkReply::ProtocolUnknownError;
}

QNetworkReply::NetworkError finishedError(const QNetworkReply& reply, qint64 bodyBytes)
{
    if (reply.error() != QNetworkReply::NoError)
        return reply.error();
    // A HEAD answer and a 204 or 304 announce a length they never send.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status == 204 || status == 304)
        return QNetworkReply::NoError;
    // Without a usable length header known stays false and the body is accepted as complete. With
    // 100 bytes announced and 60 received, the result is RemoteHostClosedError, which
    // isTransportFailure() counts as a transport failure.
    bool known = false;
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && bodyBytes < announced ? QNetworkReply::RemoteHostClosedError : QNetworkReply::NoError;
}

// Checks the form of the URL only; whether the host is a loopback one is for allLoopback() to
// decide on the resolved addresses. User info in the URL is refused.
bool isLocalServerAddress(const QUrl& url)
{
    return url.isValid() && url.scheme().toLower() == QLatin1String("http") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

// A single null or non-loopback address fails the whole list.
bool allLoopback(const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty())
        return false;
    for (const QHostAddress& address : addresses) {
        if (address.isNull() || !address.isLoopback())
            return false;
    }
    return true;
}

// Replaces only the host, keeping port and path. It does not test for loopback itself, so pass it
// a list that allLoopback() has accepted; an empty list returns the URL unchanged.
QUrl pinnedToAddress(const QUrl& url, const QList<QHostAddress>& addresses)
{
    QUrl pinned = url;
    if (addresses.isEmpty())
        return pinned;
    QHostAddress chosen = addresses.first();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = address;
            break;
        }
    }
    pinned.setHost(chosen.toString());
    return pinned;
}

// NoProxy set on the manager takes precedence over an application-wide proxy.
void keepOnThisComputer(QNetworkAccessManager& manager)
{
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// The whole body is decoded before it is cut, so an invalid byte beyond the excerpt also gives an
// empty result.
QString errorBodyExcerpt(const QByteArray& body)
{
    constexpr qsizetype kExcerptCharacters = 300;
    const auto decoded = text::decodeUtf8Strict(body);
    return decoded ? text::prefixCharacters(*decoded, kExcerptCharacters) : QString();
}

} // namespace veskaro::network_policy
