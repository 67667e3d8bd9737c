// SPDX-License-Identifier: MIT
// A local HTTP server on 127.0.0.1 for testing cloud clients: each route
// (method and path) answers from a script, and every request is recorded.
//
//   HttpTestServer server;
//   server.script("POST", "/v1/speech-to-text", {HttpTestServer::hold(HttpTestServer::answer(200, body))});
//   ... client.send(server.url("/v1/speech-to-text")) ...
//   waitFor([&] { return server.heldCount() == 1; });
//   clock.advance(30s);        // the client's time limit runs on virtual time
//   server.releaseHeld();
//
// A route's replies are used in order; the last one repeats. Unscripted routes
// answer 404. Replies go out as scripted: a request's Range header is
// recorded, never applied. Thread-safe; the server stops in its destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace veskaro::testing {

struct RecordedRequest {
    QByteArray method;
    QString path;                                        // without the query
    QByteArray query;                                    // raw, without "?"
    std::vector<std::pair<QByteArray, QByteArray>> headers; // as received
    QByteArray body;                                     // raw, multipart bodies included
    int clientPort = 0;                                  // tells connections apart
    std::chrono::steady_clock::time_point receivedAt;    // when the whole request was in
    // When the reply had left the server, after httplib's own work on it
    // (compressing a text reply at brotli's top quality takes about a
    // millisecond, which no real service spends per answer); absent until then.
    std::optional<std::chrono::steady_clock::time_point> answeredAt;

    // The first header of that name (case-insensitive); empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

class HttpTestServer {
public:
    struct Reply {
        enum class Kind { Answer, Hold, Fail, Redirect, Truncate };
        Kind kind = Kind::Answer;
        int status = 200;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 announcedLength = 0;          // Truncate: the Content-Length sent
        std::shared_ptr<Reply> afterRelease; // Hold: what follows the release
    };

    // A complete reply. A "Content-Type" among `headers` wins over the default
    // "application/json".
    static Reply answer(int status, QByteArray body = {},
                        std::vector<std::pair<QByteArray, QByteArray>> headers = {});
    // Waits until releaseHeld() or the server stops, then sends `then` (or, when
    // the server stops, closes the connection without a reply).
    static Reply hold(Reply then = answer(200));
    // Closes the connection without sending anything.
    static Reply fail();
    // 301, 302, 307 or 308 with a Location header.
    static Reply redirect(int status, const QString& location);
    // Announces `announcedLength` bytes, sends `body` (shorter) and closes.
    static Reply truncate(QByteArray body, qint64 announcedLength, int status = 200);

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    [[nodiscard]] bool isListening() const { return m_port > 0; }
    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port><path>"
    [[nodiscard]] QString url(const QString& path) const;

    // Replaces the route's script.
    void script(const QByteArray& method, const QString& path, std::vector<Reply> replies);
    // Appends to the route's script.
    void enqueue(const QByteArray& method, const QString& path, Reply reply);

    // Releases every request held so far.
    void releaseHeld();
    // Releases only the request that has waited longest, so that answers
    // arrive in a known order.
    void releaseOldestHeld();
    // Requests currently waiting in a hold.
    [[nodiscard]] int heldCount() const;

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] int requestCount() const;
    void clearRequests();

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace veskaro::testing
