// SPDX-License-Identifier: MIT
// How a request to the Claude Messages API failed. Every Claude caller
// reports this type; the log-safe description never holds a reply body or a
// dictated text.
#pragma once

#include <QString>

namespace veskaro {

struct ClaudeError {
    enum class Kind {
        Http,             // a status outside 200–299 (redirects included)
        MissingApiKey,    // no key in the key ring; nothing was sent
        BadResponse,      // the reply has not the expected shape
        InvalidJson,      // a successful reply that is not JSON
        Transport,        // no connection, connection cut, …
        TimedOut,         // the session's time limit ran out
        InsecureEndpoint, // the base address is neither https nor loopback; nothing was sent
    };

    Kind kind = Kind::BadResponse;
    int status = 0;  // Http
    QString excerpt; // Http: the first 300 characters of the body (may hold user text)
    QString detail;  // Transport / InvalidJson: a log-safe cause

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;

    static ClaudeError http(int status, QString excerpt) { return {Kind::Http, status, std::move(excerpt), {}}; }
    static ClaudeError of(Kind kind, QString detail = {}) { return {kind, 0, {}, std::move(detail)}; }
};

} // namespace veskaro
