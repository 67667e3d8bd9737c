// SPDX-License-Identifier: MIT
#include "platform/linux/wayland/sway_focused_window.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace veskaro {

namespace {

// i3's IPC, which Sway speaks: a magic string, the payload's length and the
// message's type, both in the machine's own byte order.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
constexpr quint32 kGetTree = 4;

class Connection {
public:
    explicit Connection(const QString& path)
    {
        const QByteArray name = path.toLocal8Bit();
        sockaddr_un address{};
        if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] bool send(const QByteArray& data) const
    {
        for (qsizetype done = 0; m_fd >= 0 && done < data.size();) {
            const ssize_t n = ::send(m_fd, data.constData() + done, std::size_t(data.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return m_fd >= 0;
    }
    // Exactly `size` bytes before the deadline, or nothing.
    [[nodiscard]] std::optional<QByteArray> read(std::size_t size, std::chrono::steady_clock::time_point deadline) const
    {
        QByteArray out;
        while (m_fd >= 0 && std::size_t(out.size()) < size) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, size - std::size_t(out.size())), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            out.append(buffer, n);
        }
        return m_fd >= 0 ? std::optional(out) : std::nullopt;
    }

private:
    int m_fd = -1;
};

} // namespace

SwayFocusedWindow::SwayFocusedWindow(QString socket) : m_socket(std::move(socket)) {}

std::optional<SwayFocusedWindow::Window> SwayFocusedWindow::focused() const
{
    if (m_socket.isEmpty())
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    const Connection connection(m_socket);
    QByteArray request(kMagic, sizeof kMagic);
    const quint32 header[2] = {0, kGetTree};
    request.append(reinterpret_cast<const char*>(header), sizeof header);
    if (!connection.send(request))
        return std::nullopt;
    const auto head = connection.read(kHeaderSize, deadline);
    if (!head || std::memcmp(head->constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    quint32 length = 0;
    std::memcpy(&length, head->constData() + sizeof kMagic, sizeof length);
    const auto payload = connection.read(length, deadline);
    return payload ? focusedIn(*payload) : std::nullopt;
}

std::optional<SwayFocusedWindow::Window> SwayFocusedWindow::focusedIn(const QByteArray& tree)
{
    // Outputs and workspaces can hold the focus too (an empty workspace):
    // only a window has a process.
    std::function<std::optional<Window>(const QJsonObject&)> find =
        [&find](const QJsonObject& node) -> std::optional<Window> {
        if (node.value(QLatin1String("focused")).toBool()) {
            const qint64 pid = node.value(QLatin1String("pid")).toInteger();
            if (pid <= 0)
                return std::nullopt;
            return Window{qint32(pid), node.value(QLatin1String("shell")).toString() == QLatin1String("xwayland")};
        }
        for (const char* list : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
                if (auto found = find(child.toObject()))
                    return found;
        return std::nullopt;
    };
    return find(QJsonDocument::fromJson(tree).object());
}

} // namespace veskaro
