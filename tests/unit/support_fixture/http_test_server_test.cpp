// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/kit/network_policy.h"
#include "support/http_test_server.h"
#include "support/wait.h"

namespace veskaro::testing {
namespace {

using Server = HttpTestServer;

// Drives HttpTestServer with a real QNetworkAccessManager over the loopback address, checking both
// what the client receives and what the server records. A test first scripts replies for a method
// and path, then sends a request and waits for it to finish before reading status, body or error.
// The cases run from plain answers to held, dropped, redirected and truncated ones, then multipart
// uploads and a coroutine client.
class HttpTestServerTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkReply> get(const QString& path)
    {
        // The manager makes itself the reply's parent but does not delete finished replies by
        // default, so the caller owns this one. Deleting it also removes it from its parent.
        return std::unique_ptr<QNetworkReply>(m_nam.get(QNetworkRequest(QUrl(m_server.url(path)))));
    }
    // Finished does not mean successful: a reply that failed is finished too, so tests check
    // status or error afterwards.
    static bool finish(QNetworkReply* reply) { return waitFor([reply] { return reply->isFinished(); }, 5000); }
    static int status(QNetworkReply* reply)
    {
        // The attribute is missing when no response arrived, and toInt then gives 0, which the
        // tests with dropped connections rely on.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    Server m_server;
    QNetworkAccessManager m_nam;
};

TEST_F(HttpTestServerTest, AnswersAndRecordsTheRequest)
{
    ASSERT_TRUE(m_server.isListening());
    EXPECT_EQ(m_server.url(QStringLiteral("/v1/x")), QStringLiteral("http://127.0.0.1:%1/v1/x").arg(m_server.port()));
    m_server.script("POST", QStringLiteral("/v1/x"),
                    {Server::answer(201, R"({"ok":true})", {{"X-Request-Id", "abc"}})});

    QNetworkRequest request(QUrl(m_server.url(QStringLiteral("/v1/x?model=a&b=c%2Fd"))));
    request.setRawHeader("xi-api-key", "test-key");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(m_nam.post(request, QByteArrayLiteral("{\"q\":1}")));
    ASSERT_TRUE(finish(reply.get()));

    EXPECT_EQ(status(reply.get()), 201);
    EXPECT_EQ(reply->rawHeader("X-Request-Id"), "abc");
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    EXPECT_EQ(reply->readAll(), R"({"ok":true})");

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, QStringLiteral("/v1/x"));
    // The query is recorded apart from the path and still encoded: %2F is not turned into a slash.
    EXPECT_EQ(requests[0].query, "model=a&b=c%2Fd");
    // The header was sent in lower case, so this also checks that the lookup ignores case.
    EXPECT_EQ(requests[0].header("XI-API-KEY"), "test-key");
    EXPECT_EQ(requests[0].body, "{\"q\":1}");
}

TEST_F(HttpTestServerTest, UsesScriptedRepliesInOrderAndRepeatsTheLast)
{
    m_server.script("GET", QStringLiteral("/r"), {Server::answer(500), Server::answer(200, "a")});
    // enqueue adds to the scripted list, so the four requests get 500, "a", "b" and then "b"
    // again, as the last reply repeats.
    m_server.enqueue("GET", QStringLiteral("/r"), Server::answer(200, "b"));
    QList<int> statuses;
    QByteArrayList bodies;
    for (int i = 0; i < 4; ++i) {
        auto reply = get(QStringLiteral("/r"));
        ASSERT_TRUE(finish(reply.get()));
        statuses << status(reply.get());
        bodies << reply->readAll();
    }
    EXPECT_EQ(statuses, (QList<int>{500, 200, 200, 200}));
    EXPECT_EQ(bodies.mid(1), (QByteArrayList{"a", "b", "b"}));

    // A path with no script is answered with 404, not left waiting.
    auto unscripted = get(QStringLiteral("/nothing"));
    ASSERT_TRUE(finish(unscripted.get()));
    EXPECT_EQ(status(unscripted.get()), 404);
}

TEST_F(HttpTestServerTest, HoldsARequestUntilReleased)
{
    m_server.script("GET", QStringLiteral("/slow"), {Server::hold(Server::answer(200, "late"))});
    auto reply = get(QStringLiteral("/slow"));
    // Without this wait the next check could pass merely because the request had not reached the
    // server yet.
    ASSERT_TRUE(waitFor([&] { return m_server.heldCount() == 1; }, 5000));
    EXPECT_FALSE(reply->isFinished());
    // A request is recorded when it arrives, not when it is answered.
    EXPECT_EQ(m_server.requestCount(), 1);

    m_server.releaseHeld();
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->readAll(), "late");
    EXPECT_EQ(m_server.heldCount(), 0);
}

TEST_F(HttpTestServerTest, StoppingEndsAHeldRequestWithoutAReply)
{
    m_server.script("GET", QStringLiteral("/slow"), {Server::hold()});
    auto reply = get(QStringLiteral("/slow"));
    ASSERT_TRUE(waitFor([&] { return m_server.heldCount() == 1; }, 5000));
    m_server.stop();
    ASSERT_TRUE(finish(reply.get()));
    // Only the presence of an error is checked, not which one; status 0 shows that no response was
    // sent.
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(status(reply.get()), 0);
}

TEST_F(HttpTestServerTest, FailClosesTheConnectionWithoutAReply)
{
    m_server.script("GET", QStringLiteral("/drop"), {Server::fail()});
    auto reply = get(QStringLiteral("/drop"));
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(status(reply.get()), 0);
}

TEST_F(HttpTestServerTest, RedirectsWithEachStatus)
{
    // Scripted once for all four rounds, since the last reply of a list repeats.
    m_server.script("GET", QStringLiteral("/new"), {Server::answer(200, "moved here")});
    for (const int code : {301, 302, 307, 308}) {
        SCOPED_TRACE(code);
        m_server.script("GET", QStringLiteral("/old"), {Server::redirect(code, m_server.url(QStringLiteral("/new")))});

        QNetworkRequest manual(QUrl(m_server.url(QStringLiteral("/old"))));
        // The manual policy stops Qt from following the redirect, so the status and Location
        // header themselves can be checked. The second request leaves the policy at Qt's default,
        // which follows it.
        manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> first(m_nam.get(manual));
        ASSERT_TRUE(finish(first.get()));
        EXPECT_EQ(status(first.get()), code);
        EXPECT_EQ(first->rawHeader("Location"), m_server.url(QStringLiteral("/new")).toUtf8());

        auto followed = get(QStringLiteral("/old"));
        ASSERT_TRUE(finish(followed.get()));
        EXPECT_EQ(followed->readAll(), "moved here");
        // After a redirect, url() gives the address finally reached, not the one requested.
        EXPECT_EQ(followed->url(), QUrl(m_server.url(QStringLiteral("/new"))));
    }
}

// Qt may finish a reply cut short with no error, or with the close as its
// error, depending on when it sees the close; the callers judge it through
// network_policy::finishedError, which tells either way. A body Qt
// decompressed, and a full one, are not cut short.
TEST_F(HttpTestServerTest, TruncateSendsLessThanAnnouncedAndTheCallersCanTell)
{
    // {"ok":true}, gzip'd: longer compressed than as it reads. Sent as a type
    // the test server does not compress on its own.
    const QByteArray gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\xcf\x56\xb2\x2a\x29\x2a\x4d"
                             "\xad\x05\x00\x90\x5f\xd4\xa7\x0b\x00\x00\x00",
                             31);
    // The gzip row guards against judging by length alone: 31 compressed bytes become an 11 byte
    // body, and that difference must not count as a cut. In the first row, 7 bytes arrive of the
    // 1000 announced.
    struct Row {
        const char* name;
        Server::Reply reply;
        QByteArray body;
        bool cutShort;
    };
    const Row rows[] = {
        {"cut short", Server::truncate("partial", 1000), "partial", true},
        {"whole", Server::answer(200, "whole"), "whole", false},
        {"decompressed by Qt", Server::answer(200, gzipped, {{"Content-Encoding", "gzip"}, {"Content-Type", "application/octet-stream"}}), R"({"ok":true})", false},
        {"no content", Server::answer(204), {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.script("GET", QStringLiteral("/r"), {row.reply});
        auto reply = get(QStringLiteral("/r"));
        ASSERT_TRUE(finish(reply.get()));
        // The body is read first because finishedError needs the number of bytes received, and a
        // second readAll would return nothing.
        const QByteArray body = reply->readAll();
        EXPECT_EQ(body, row.body);
        const auto error = network_policy::finishedError(*reply, body.size());
        EXPECT_EQ(network_policy::isTransportFailure(error), row.cutShort) << int(error);
        if (row.cutShort) {
            EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 1000);
        }
    }
}

TEST_F(HttpTestServerTest, RecordsMultipartBodiesRaw)
{
    m_server.script("POST", QStringLiteral("/upload"), {Server::answer(200)});
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // A fixed boundary replaces Qt's random one, so the whole body can be compared byte for byte.
    multipart->setBoundary("BOUNDARY42");
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"model_id\""));
    part.setBody("scribe_v1");
    multipart->append(part);
    std::unique_ptr<QNetworkReply> reply(m_nam.post(QNetworkRequest(QUrl(m_server.url(QStringLiteral("/upload")))),
                                                    multipart));
    // post does not take ownership of the multipart, which has to live as long as the reply reads
    // from it. Making it a child of the reply ties the two together, and that is possible only
    // once post has returned the reply.
    multipart->setParent(reply.get());
    ASSERT_TRUE(finish(reply.get()));

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=\"BOUNDARY42\"");
    // Qt 6.7 and later write a part's header names in lower case; either is
    // the same header to a server.
    QByteArray body = requests[0].body;
    body.replace("content-disposition:", "Content-Disposition:");
    EXPECT_EQ(body, "--BOUNDARY42\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\n"
                    "scribe_v1\r\n--BOUNDARY42--\r\n");
}

// The url is taken by value, because the coroutine suspends and the caller's temporary would be
// gone when it resumes. The manager is a reference and has to outlive the task.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager& nam, QUrl url)
{
    // Awaiting the reply resumes once it has finished and yields the same pointer, which is owned
    // from then on and deleted when the coroutine ends.
    std::unique_ptr<QNetworkReply> reply(co_await nam.get(QNetworkRequest(url)));
    co_return reply->readAll();
}

TEST_F(HttpTestServerTest, ServesACoroutineAwaitingAReply)
{
    m_server.script("GET", QStringLiteral("/co"), {Server::answer(200, "awaited")});
    std::optional<QByteArray> result;
    // The continuation writes to result by reference, so result is declared before the task. It
    // stays empty until the body arrives, which makes has_value() the signal to wait for.
    auto task = fetch(m_nam, QUrl(m_server.url(QStringLiteral("/co")))).then([&](QByteArray body) {
        result = std::move(body);
    });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, "awaited");
}

} // namespace
} // namespace veskaro::testing
