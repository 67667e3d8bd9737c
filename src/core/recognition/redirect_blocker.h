// SPDX-License-Identifier: MIT
// Requests that carry an API key never follow a redirect: the redirect reply
// itself ends the request, so the key is never sent on to the address it
// names. Qt follows redirects by default, hence every keyed request is made
// through apply(). The key also goes only where it cannot be read on the way:
// an https address, or one on this machine (the tests' local servers).
#pragma once

#include <QNetworkRequest>
#include <QUrl>

namespace veskaro::RedirectBlocker {

// Switches redirect following off for this request.
void apply(QNetworkRequest& request);

// Whether a keyed request may be sent to `url`: "https" (or "wss") to any
// host, "http" (or "ws") only to a loopback host (127.0.0.0/8, ::1, localhost).
[[nodiscard]] bool mayCarryKey(const QUrl& url);

} // namespace veskaro::RedirectBlocker
