// SPDX-License-Identifier: MIT
// Where a request that carries an API key may go, how it is sent and how its
// failure is read: the key travels only where it cannot be read on the way,
// and never on to another address. Qt follows redirects by default, so every keyed request is made
// through prepareCredentialedRequest(); a redirect reply then ends the request.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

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

// The first 300 characters of an error answer's body for the error value;
// empty when the body is not UTF-8.
[[nodiscard]] QString errorBodyExcerpt(const QByteArray& body);

} // namespace veskaro::network_policy
