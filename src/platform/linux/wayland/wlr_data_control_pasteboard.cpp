// SPDX-License-Identifier: MIT
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QMetaObject>

#include <wayland-client.h>

#include "platform/linux/wayland/wayland_client.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace veskaro {

namespace {

// The names programs look for plain text under; ours carry UTF-8 in each.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

bool isTextType(const QString& type)
{
    return std::any_of(std::begin(kTextTypes), std::end(kTextTypes),
                       [&type](const char* t) { return type == QLatin1String(t); });
}

// Writes the data and closes the pipe on a thread of its own, so a reader
// that takes its time never holds up the connection. A reader that closes
// early must not end this process with SIGPIPE: the signal is blocked on the
// writing thread, where it stays pending and dies with the thread.
void serve(int fd, QByteArray data)
{
    std::thread([fd, data = std::move(data)] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }).detach();
}

} // namespace

struct WlrDataControlPasteboard::Device {
    // The clipboard or the primary selection: what it offers now, and our
    // own source while it is ours.
    struct Held {
        zwlr_data_control_offer_v1* offer = nullptr;
        QStringList types;
        zwlr_data_control_source_v1* ownSource = nullptr;
        qint64 changeCount = 0;
        [[nodiscard]] bool ours() const { return ownSource != nullptr; }
    };

    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;

    // Offers announced but not yet named as a selection, with their types.
    std::map<zwlr_data_control_offer_v1*, QStringList> announced;
    Held clipboard;
    Held primary;
    // The compositor keeps a primary selection and lets us set it: it named
    // one (or none) when the device was made, as the protocol's second
    // version does where the compositor has one.
    bool primaryOffered = false;

    // What our own sources serve until the compositor cancels them.
    std::map<zwlr_data_control_source_v1*, QList<Format>> sources;
    bool ownWrite = false; // the compositor's echo of our own write is under way
    bool finished = false;
    std::atomic<quint64> reads = 0;
    std::function<void(quint64)> readByOther; // posted to the main thread

    ~Device()
    {
        for (auto& [offer, types] : announced)
            zwlr_data_control_offer_v1_destroy(offer);
        for (Held* held : {&clipboard, &primary})
            if (held->offer)
                zwlr_data_control_offer_v1_destroy(held->offer);
        for (auto& [source, formats] : sources)
            zwlr_data_control_source_v1_destroy(source);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
    }

    [[nodiscard]] Held& held(Which which) { return which == Which::Clipboard ? clipboard : primary; }

    // --- offers
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type)
    {
        auto* self = static_cast<Device*>(data);
        if (auto found = self->announced.find(offer); found != self->announced.end())
            found->second.append(QString::fromUtf8(type));
    }
    static constexpr zwlr_data_control_offer_v1_listener kOfferListener{&offerType};

    // --- device
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        self->announced[offer] = {};
        zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, self);
    }
    void named(Held& held, zwlr_data_control_offer_v1* offer)
    {
        if (held.offer)
            zwlr_data_control_offer_v1_destroy(held.offer);
        held.offer = offer;
        held.types.clear();
        if (auto found = announced.find(offer); found != announced.end()) {
            held.types = found->second;
            announced.erase(found);
        }
        if (ownWrite)
            return;
        // Another program took it (or cleared it).
        held.ownSource = nullptr;
        ++held.changeCount;
    }
    static void selected(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        self->named(self->clipboard, offer);
    }
    static void finish(void* data, zwlr_data_control_device_v1*)
    {
        static_cast<Device*>(data)->finished = true;
    }
    static void primarySelected(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Device*>(data);
        self->primaryOffered = true;
        self->named(self->primary, offer);
    }
    static constexpr zwlr_data_control_device_v1_listener kDeviceListener{&dataOffer, &selected, &finish,
                                                                          &primarySelected};

    // --- our sources
    static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int fd)
    {
        auto* self = static_cast<Device*>(data);
        const auto found = self->sources.find(source);
        const QString wanted = QString::fromUtf8(type);
        if (found == self->sources.end()) {
            ::close(fd);
            return;
        }
        const auto format = std::find_if(found->second.cbegin(), found->second.cend(),
                                         [&wanted](const Format& f) { return f.first == wanted; });
        if (format == found->second.cend()) {
            ::close(fd);
            return;
        }
        serve(fd, format->second);
        const bool current = source == self->clipboard.ownSource || source == self->primary.ownSource;
        if (current && isTextType(wanted) && self->readByOther)
            self->readByOther(++self->reads);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<Device*>(data);
        self->sources.erase(source);
        for (Held* held : {&self->clipboard, &self->primary})
            if (held->ownSource == source)
                held->ownSource = nullptr;
        zwlr_data_control_source_v1_destroy(source);
    }
    static constexpr zwlr_data_control_source_v1_listener kSourceListener{&send, &cancelled};
};

WlrDataControlPasteboard::WlrDataControlPasteboard(const QByteArray& socket, QObject* parent)
    : QObject(parent), m_device(std::make_unique<Device>())
{
    Device* d = m_device.get();
    m_client = std::make_unique<WaylandClient>(socket, [d](wl_registry* registry, quint32 name, const char* interface,
                                                           quint32 version) {
        if (!d->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            d->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 1u)));
        else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            d->manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    });
    if (!m_client->isConnected() || !d->seat || !d->manager)
        return;
    d->readByOther = [this](quint64 read) {
        QMetaObject::invokeMethod(this, [this, read] { readByAnotherProgram(read); }, Qt::QueuedConnection);
    };
    WaylandClient* client = m_client.get();
    m_client->run([this, d, client] {
        d->device = zwlr_data_control_manager_v1_get_data_device(d->manager, d->seat);
        zwlr_data_control_device_v1_add_listener(d->device, &Device::kDeviceListener, d);
        // The clipboard and the primary selection as they stand arrive now,
        // and are no change.
        d->ownWrite = true;
        client->roundtrip();
        d->ownWrite = false;
        m_primary = d->primaryOffered;
    });
}

WlrDataControlPasteboard::~WlrDataControlPasteboard()
{
    // The thread stops, then the objects it used go, then the connection.
    m_client->stop();
    m_device.reset();
    m_client.reset();
}

bool WlrDataControlPasteboard::isAvailable() const
{
    return m_client->isConnected() && m_device->device && !m_device->finished;
}

bool WlrDataControlPasteboard::whenRead(std::function<bool(Reader)> read)
{
    if (!isAvailable())
        return false;
    // A read that arrived before this call is not told, though it is
    // handed over after it.
    m_readers.push_back([this, since = m_device->reads.load(), read = std::move(read)](Reader who) {
        return m_told > since && read(who);
    });
    return true;
}

void WlrDataControlPasteboard::readByAnotherProgram(quint64 read)
{
    m_told = read;
    tellReaders(m_readers, Reader::Unknown);
}

bool WlrDataControlPasteboard::write(const QList<Format>& formats, Which which)
{
    if (!isAvailable() || (which == Which::Primary && !m_primary))
        return false;
    Device* d = m_device.get();
    WaylandClient* client = m_client.get();
    bool written = false;
    client->run([d, client, &formats, which, &written] {
        zwlr_data_control_source_v1* source = nullptr;
        if (!formats.isEmpty()) {
            source = zwlr_data_control_manager_v1_create_data_source(d->manager);
            zwlr_data_control_source_v1_add_listener(source, &Device::kSourceListener, d);
            for (const Format& f : formats)
                zwlr_data_control_source_v1_offer(source, f.first.toUtf8().constData());
            d->sources[source] = formats;
        }
        // The compositor names the new selection to every data-control
        // client, this one included, before it answers the round trip: that
        // echo is our own change, counted once below.
        d->ownWrite = true;
        if (which == Which::Clipboard)
            zwlr_data_control_device_v1_set_selection(d->device, source);
        else
            zwlr_data_control_device_v1_set_primary_selection(d->device, source);
        written = client->roundtrip() && !d->finished;
        d->ownWrite = false;
        Device::Held& held = d->held(which);
        held.ownSource = source;
        ++held.changeCount;
    });
    return written;
}

QList<Pasteboard::Format> WlrDataControlPasteboard::textFormats(const QString& text, const QList<Marker>& markers)
{
    QList<Format> formats;
    const QByteArray utf8 = text.toUtf8();
    for (const char* type : kTextTypes)
        formats.append({QString::fromLatin1(type), utf8});
    for (const Marker& m : markers)
        formats.append({m.type, m.data});
    return formats;
}

void WlrDataControlPasteboard::setText(const QString& text)
{
    writeText(text, {});
}

bool WlrDataControlPasteboard::writeText(const QString& text, const QList<Marker>& markers)
{
    return write(textFormats(text, markers), Which::Clipboard);
}

void WlrDataControlPasteboard::writeFormats(const QList<Format>& formats)
{
    write(formats, Which::Clipboard);
}

void WlrDataControlPasteboard::clear()
{
    write({}, Which::Clipboard);
}

bool WlrDataControlPasteboard::writeSelection(const QString& text, const QList<Marker>& markers)
{
    return write(textFormats(text, markers), Which::Primary);
}

std::optional<QList<Pasteboard::Format>> WlrDataControlPasteboard::selectionFormats()
{
    if (!m_primary)
        return std::nullopt;
    return formatsOf(Which::Primary);
}

qint64 WlrDataControlPasteboard::selectionChangeCount()
{
    return changeCountOf(Which::Primary);
}

void WlrDataControlPasteboard::writeSelectionFormats(const QList<Format>& formats)
{
    write(formats, Which::Primary);
}

qint64 WlrDataControlPasteboard::changeCount()
{
    return changeCountOf(Which::Clipboard);
}

qint64 WlrDataControlPasteboard::changeCountOf(Which which)
{
    Device* d = m_device.get();
    WaylandClient* client = m_client.get();
    qint64 count = d->held(which).changeCount;
    // A copy another program made before this call has been announced by now.
    client->run([d, client, which, &count] {
        client->roundtrip();
        count = d->held(which).changeCount;
    });
    return count;
}

std::optional<QStringList> WlrDataControlPasteboard::types()
{
    return typesOf(Which::Clipboard);
}

std::optional<QStringList> WlrDataControlPasteboard::typesOf(Which which)
{
    if (!isAvailable())
        return std::nullopt;
    Device* d = m_device.get();
    WaylandClient* client = m_client.get();
    std::optional<QStringList> out;
    client->run([d, client, which, &out] {
        if (!client->roundtrip())
            return;
        const Device::Held& held = d->held(which);
        if (held.ours()) {
            QStringList own;
            for (const Format& f : d->sources[held.ownSource])
                own.append(f.first);
            out = own;
        } else {
            out = held.offer ? held.types : QStringList();
        }
    });
    return out;
}

std::optional<QByteArray> WlrDataControlPasteboard::receive(const QString& type, Which which)
{
    Device* d = m_device.get();
    WaylandClient* client = m_client.get();
    int readEnd = -1;
    std::optional<QByteArray> own;
    client->run([d, client, &type, which, &readEnd, &own] {
        const Device::Held& held = d->held(which);
        if (held.ours()) {
            for (const Format& f : d->sources[held.ownSource])
                if (f.first == type)
                    own = f.second;
            if (!own)
                own = QByteArray();
            return;
        }
        if (!held.offer)
            return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        zwlr_data_control_offer_v1_receive(held.offer, type.toUtf8().constData(), fds[1]);
        // The request carries its own copy of the write end: ours must go, or
        // the read below never sees the end of the data.
        ::close(fds[1]);
        wl_display_flush(client->display());
        readEnd = fds[0];
    });
    if (own)
        return own;
    if (readEnd < 0)
        return std::nullopt;
    QByteArray data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
    bool complete = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            complete = true;
            break;
        }
        data.append(buffer, n);
    }
    ::close(readEnd);
    if (!complete)
        return std::nullopt;
    return data;
}

std::optional<QList<Pasteboard::Format>> WlrDataControlPasteboard::formats()
{
    return formatsOf(Which::Clipboard);
}

std::optional<QList<Pasteboard::Format>> WlrDataControlPasteboard::formatsOf(Which which)
{
    const auto offered = typesOf(which);
    if (!offered)
        return std::nullopt;
    QList<Format> out;
    // One type at a time: a program that writes its types one after the
    // other would otherwise wait on a pipe nobody reads yet.
    for (const QString& type : *offered) {
        auto data = receive(type, which);
        if (!data)
            return std::nullopt;
        out.append({type, std::move(*data)});
    }
    return out;
}

std::optional<QString> WlrDataControlPasteboard::text()
{
    const auto offered = types();
    if (!offered)
        return std::nullopt;
    for (const char* type : kTextTypes) {
        const QString name = QString::fromLatin1(type);
        if (!offered->contains(name))
            continue;
        const auto data = receive(name, Which::Clipboard);
        if (!data)
            return std::nullopt;
        return QString::fromUtf8(*data);
    }
    return std::nullopt;
}

} // namespace veskaro
