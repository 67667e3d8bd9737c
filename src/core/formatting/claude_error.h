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
    QString excerpt; // Http: the message the service wrote for people (never the raw body); not logged
    QString detail;  // Transport / InvalidJson: a log-safe cause
    QString code;    // Http: the service's error type ("authentication_error", …); not logged
    int networkCode = -1; // Transport: the QNetworkReply error, when there was one

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;

    static ClaudeError http(int status, QString message, QString code = {})
    {
        return {Kind::Http, status, std::move(message), {}, std::move(code)};
    }
    static ClaudeError of(Kind kind, QString detail = {}) { return {kind, 0, {}, std::move(detail), {}}; }
    static ClaudeError transport(int networkCode)
    {
        return {Kind::Transport, 0, {}, QStringLiteral("QNetworkReply ") + QString::number(networkCode), {},
                networkCode};
    }
};

} // namespace veskaro
