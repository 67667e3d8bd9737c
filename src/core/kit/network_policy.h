// SPDX-License-Identifier: MIT
// Where a request that carries an API key may go, and how it is sent: the key
// travels only where it cannot be read on the way, and never on to another
// address. Qt follows redirects by default, so every keyed request is made
// through prepareCredentialedRequest(); a redirect reply then ends the request.
#pragma once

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

} // namespace veskaro::network_policy
