// SPDX-License-Identifier: MIT
#include "http_test_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <strings.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

namespace veskaro::testing {

namespace {

// httplib keeps the original Content-Type here while the body is read raw.
constexpr const char* kOriginalContentType = "X-Test-Server-Original-Content-Type";

// httplib offers no way to drop a connection from a handler. The handler
// knows both ports, so the server's end of the connection is found among our
// own descriptors and shut down; the client sees the connection close without
// a reply.
void shutDownConnection(int localPort, int remotePort)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(dir))
            continue;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == localPort
            && ntohs(peer.sin_port) == remotePort) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    ::closedir(dir);
}

bool isPseudoHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT"
        || name == kOriginalContentType;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

struct HttpTestServer::Impl {
    httplib::Server server;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable released;
    std::map<std::pair<QByteArray, QString>, std::vector<Reply>> routes;
    std::vector<RecordedRequest> recorded;
    // Held requests take tickets in arrival order; every ticket up to
    // `releasedUpTo` may answer.
    quint64 nextTicket = 0;
    quint64 releasedUpTo = 0;
    int held = 0;
    bool stopping = false;

    Reply next(const QByteArray& method, const QString& path)
    {
        const auto it = routes.find({method, path});
        if (it == routes.end() || it->second.empty())
            return answer(404);
        Reply r = it->second.front();
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        return r;
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest record;
        record.receivedAt = std::chrono::steady_clock::now();
        record.method = QByteArray::fromStdString(req.method);
        record.path = QString::fromStdString(req.path);
        const auto q = req.target.find('?');
        if (q != std::string::npos)
            record.query = QByteArray::fromStdString(req.target.substr(q + 1));
        const std::string originalType = req.get_header_value(kOriginalContentType);
        for (const auto& [key, value] : req.headers) {
            if (isPseudoHeader(key))
                continue;
            const bool restore = !originalType.empty() && ::strcasecmp(key.c_str(), "Content-Type") == 0;
            record.headers.emplace_back(QByteArray::fromStdString(key),
                                        QByteArray::fromStdString(restore ? originalType : value));
        }
        record.body = QByteArray::fromStdString(req.body);
        record.clientPort = req.remote_port;

        std::unique_lock lock(mutex);
        recorded.push_back(record);
        Reply reply = next(record.method, record.path);
        if (reply.kind == Reply::Kind::Hold) {
            const quint64 ticket = ++nextTicket;
            ++held;
            released.wait(lock, [&] { return stopping || ticket <= releasedUpTo; });
            --held;
            if (stopping) {
                lock.unlock();
                shutDownConnection(req.local_port, req.remote_port);
                return;
            }
            reply = reply.afterRelease ? *reply.afterRelease : answer(200);
        }
        lock.unlock();
        send(req, reply, res);
    }

    static void send(const httplib::Request& req, const Reply& reply, httplib::Response& res)
    {
        switch (reply.kind) {
        case Reply::Kind::Hold: // a hold inside a hold answers like its default
        case Reply::Kind::Answer: {
            res.status = reply.status;
            std::string contentType = "application/json";
            for (const auto& [key, value] : reply.headers) {
                if (key.compare("Content-Type", Qt::CaseInsensitive) == 0)
                    contentType = value.toStdString();
                else
                    res.set_header(key.toStdString(), value.toStdString());
            }
            res.set_content(reply.body.toStdString(), contentType);
            break;
        }
        case Reply::Kind::Fail:
            shutDownConnection(req.local_port, req.remote_port);
            break;
        case Reply::Kind::Redirect:
            res.status = reply.status;
            for (const auto& [key, value] : reply.headers)
                res.set_header(key.toStdString(), value.toStdString());
            break;
        case Reply::Kind::Truncate: {
            res.status = reply.status;
            const std::string body = reply.body.toStdString();
            res.set_content_provider(size_t(reply.announcedLength), "application/octet-stream",
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && !body.empty())
                                             sink.write(body.data(), body.size());
                                         return false; // ends the connection short of the announced length
                                     });
            break;
        }
        }
    }
};

HttpTestServer::Reply HttpTestServer::answer(int status, QByteArray body,
                                             std::vector<std::pair<QByteArray, QByteArray>> headers)
{
    Reply r;
    r.kind = Reply::Kind::Answer;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

HttpTestServer::Reply HttpTestServer::hold(Reply then)
{
    Reply r;
    r.kind = Reply::Kind::Hold;
    r.afterRelease = std::make_shared<Reply>(std::move(then));
    return r;
}

HttpTestServer::Reply HttpTestServer::fail()
{
    Reply r;
    r.kind = Reply::Kind::Fail;
    return r;
}

HttpTestServer::Reply HttpTestServer::redirect(int status, const QString& location)
{
    Reply r;
    r.kind = Reply::Kind::Redirect;
    r.status = status;
    r.headers.emplace_back("Location", location.toUtf8());
    return r;
}

HttpTestServer::Reply HttpTestServer::truncate(QByteArray body, qint64 announcedLength, int status)
{
    Reply r;
    r.kind = Reply::Kind::Truncate;
    r.status = status;
    r.body = std::move(body);
    r.announcedLength = announcedLength;
    return r;
}

HttpTestServer::HttpTestServer() : m_impl(std::make_unique<Impl>())
{
    // A client that closes early must not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);
    auto& server = m_impl->server;
    server.set_keep_alive_timeout(1);
    // Loopback carries 64 KB segments, so each 16 KB piece a client writes of
    // an upload is a "small" segment that Nagle holds until the one before is
    // acknowledged, and on a kept-alive connection the acknowledgement waits
    // for the 40 ms delayed-ACK timer: a stall of every large request that no
    // real network path, with its 1,460-byte segments, shows. The server
    // offers that segment size and, as real servers do, sends without Nagle.
    server.set_tcp_nodelay(true);
    server.set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        const int segment = 1460;
        ::setsockopt(sock, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    });
    // Read multipart bodies raw: httplib would otherwise parse them into parts
    // and leave the body empty, and tests check the bytes the client sent.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // A Range header stays recorded, but httplib must not cut the
        // scripted body to it: a test scripts the 206 answer it means.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (req.is_multipart_form_data()) {
            auto& mutableRequest = const_cast<httplib::Request&>(req);
            const std::string original = req.get_header_value("Content-Type");
            mutableRequest.headers.erase("Content-Type");
            mutableRequest.headers.emplace("Content-Type", "application/octet-stream");
            mutableRequest.headers.emplace(kOriginalContentType, original);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // httplib logs an exchange once its reply is written.
    server.set_logger([impl = m_impl.get()](const httplib::Request& req, const httplib::Response&) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(impl->mutex);
        for (auto it = impl->recorded.rbegin(); it != impl->recorded.rend(); ++it) {
            if (it->clientPort == req.remote_port && !it->answeredAt) {
                it->answeredAt = now;
                break;
            }
        }
    });
    const auto handler = [impl = m_impl.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    m_impl->thread = std::thread([&server] { server.listen_after_bind(); });
    // 0.11 has no wait_until_ready(); the listening socket exists already, so
    // this only waits for the accept loop to start.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (server.is_running())
        m_port = port;
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpTestServer::script(const QByteArray& method, const QString& path, std::vector<Reply> replies)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{method, path}] = std::move(replies);
}

void HttpTestServer::enqueue(const QByteArray& method, const QString& path, Reply reply)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{method, path}].push_back(std::move(reply));
}

void HttpTestServer::releaseHeld()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->releasedUpTo = m_impl->nextTicket;
    }
    m_impl->released.notify_all();
}

void HttpTestServer::releaseOldestHeld()
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->releasedUpTo < m_impl->nextTicket)
            ++m_impl->releasedUpTo;
    }
    m_impl->released.notify_all();
}

int HttpTestServer::heldCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->held;
}

std::vector<RecordedRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded;
}

int HttpTestServer::requestCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return int(m_impl->recorded.size());
}

void HttpTestServer::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->recorded.clear();
}

void HttpTestServer::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->released.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_port = 0;
}

} // namespace veskaro::testing
