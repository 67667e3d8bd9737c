// SPDX-License-Identifier: MIT
// Where a request that carries an API key may go, how it is sent and how its
// failure is read: the key travels only where it cannot be read on the way,
// and never on to another address. Qt follows redirects by default, so every keyed request is made
// through prepareCredentialedRequest(); a redirect reply then ends the request.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace veskaro::network_policy {

// "https" or "wss" to any host; "http" or "ws" only to a loopback host
// (127.0.0.0/8, ::1, "localhost": the tests' local servers).
[[nodiscard]] bool mayCarryCredentials(const QUrl& url);

// Whether a key may stand in a request header as it is: a control character
// (a line break above all) would end the header and start one of its own.
[[nodiscard]] bool isSafeHeaderValue(const QString& value);

// No redirect followed, no cache read or written, no cookies, no credentials
// reused from an earlier exchange.
void prepareCredentialedRequest(QNetworkRequest& request);

// Errors below 200 are the network's and the proxy's (refused, closed early,
// host not found …); ProtocolFailure is a reply Qt could not read to its end.
// Every other error code is Qt's name for an HTTP status, and the status
// itself is what the callers judge.
[[nodiscard]] bool isTransportFailure(QNetworkReply::NetworkError error);

// A finished reply's error as its caller must judge it. Qt can end a reply
// whose connection closed before its announced Content-Length arrived with
// no error at all: whether it reads the close as a broken transfer or as the
// end of a body of unknown length depends on when the close is seen. So a
// body shorter than announced counts as the connection closing early.
// bodyBytes is what the caller received of the body. A body Qt decompressed
// has no announced length left and is taken as it came.
[[nodiscard]] QNetworkReply::NetworkError finishedError(const QNetworkReply& reply, qint64 bodyBytes);

// The on-device path: a model server on this computer, which privacy mode
// allows because nothing it is sent leaves the machine. Its address must be
// plain "http" with a host that is a loopback address or a name that
// resolves to loopback addresses only (127.0.0.0/8, ::1).
[[nodiscard]] bool isLocalServerAddress(const QUrl& url);
// Every address a host name resolved to is a loopback one (and there is one).
[[nodiscard]] bool allLoopback(const QList<QHostAddress>& addresses);
// The address to connect to for those: an IPv4 one first, as local servers
// listen on 127.0.0.1 by default. The request then names that address, so a
// second lookup cannot send it elsewhere.
[[nodiscard]] QUrl pinnedToAddress(const QUrl& url, const QList<QHostAddress>& addresses);
// A proxy would carry a request for this computer off it: a manager for the
// local server never uses one.
void keepOnThisComputer(QNetworkAccessManager& manager);

// The first 300 characters of an error answer's body for the error value;
// empty when the body is not UTF-8.
[[nodiscard]] QString errorBodyExcerpt(const QByteArray& body);

} // namespace veskaro::network_policy
