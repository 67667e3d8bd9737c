// SPDX-License-Identifier: MIT
#include "platform/linux/portal/desktop_portal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace veskaro {

// Talks to the portal over D-Bus without blocking: calls go out asynchronously, and a watcher
// owned by the portal object hands the result to the caller's callback. A request has two steps. A
// PortalRequestWatch subscribes to the predicted Request path first, then the method is sent; the
// call's own reply only corrects that path or reports a failure, while the Response signal brings
// the outcome. Answers are dropped once the caller's context object is gone.
const QString DesktopPortal::kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString DesktopPortal::kPath = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The path the portal gives a Request: our unique name without its colon,
// dots as underscores, then the token.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // A unique name such as ":1.42" becomes "1_42", so the first request listens on
    // .../request/1_42/veskaro1. The text must match the portal's own rule exactly, or the watch
    // listens on the wrong path until moveTo() corrects it.
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Codes other than 0 and 1 become Ended. CallFailed never comes from here: request() sets it when
// the method call itself returns an error.
DesktopPortal::Outcome outcomeOf(uint response)
{
    switch (response) {
    case 0:
        return DesktopPortal::Outcome::Success;
    case 1:
        return DesktopPortal::Outcome::Cancelled;
    default:
        return DesktopPortal::Outcome::Ended;
    }
}
} // namespace

DesktopPortal::DesktopPortal(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

QString DesktopPortal::newToken()
{
    return QStringLiteral("veskaro%1").arg(++m_tokens);
}

QString DesktopPortal::sessionHandleOf(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The exact type check keeps a plain string out of this branch. A missing key gives an invalid
    // variant and so an empty string.
    if (handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

void DesktopPortal::request(const QString& interface, const QString& method, QVariantList arguments,
                            QVariantMap options, QObject* context, std::function<void(Answer)> done)
{
    const QString token = newToken();
    // Replaces a handle_token the caller may have set, because the watch below listens on the path
    // built from this one.
    options.insert(QStringLiteral("handle_token"), token);
    QPointer<QObject> guard(context);
    // Answers once: the Response, or the failure of the call itself.
    auto finish = std::make_shared<std::function<void(Answer)>>(std::move(done));
    auto* watch = new PortalRequestWatch(
        m_bus, requestPath(m_bus, token),
        [guard, finish](uint response, QVariantMap results) {
            // Emptying the shared function before calling it makes whichever path comes first the
            // only one to answer. A null context counts as a destroyed one, so the caller must
            // pass a live object to hear anything.
            if (auto then = std::exchange(*finish, nullptr); then && guard)
                then(Answer{outcomeOf(response), std::move(results), {}});
        },
        this);
    auto message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    arguments.append(options);
    message.setArguments(arguments);
    // A consent dialog may stay open for minutes: the Response has no time
    // limit, only the call's own reply has the bus's.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    QPointer<PortalRequestWatch> watchGuard(watch);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, watchGuard, guard, finish] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) {
            // A refused call gets no Response, so the watch would otherwise listen for as long as
            // the portal object lives.
            if (watchGuard)
                watchGuard->deleteLater();
            if (auto then = std::exchange(*finish, nullptr); then && guard)
                then(Answer{Outcome::CallFailed, {}, reply.error().name()});
            return;
        }
        // The Response may already have come and deleted the watch, hence the guarded pointer.
        if (watchGuard)
            watchGuard->moveTo(reply.value().path());
    });
}

void DesktopPortal::call(const QString& interface, const QString& method, QVariantList arguments, QObject* context,
                         std::function<void(bool, QString)> done)
{
    auto message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    QPointer<QObject> guard(context);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, guard, done = std::move(done)] {
        pending->deleteLater();
        if (!guard || !done)
            return;
        const QDBusPendingReply<> reply = *pending;
        done(!reply.isError(), reply.isError() ? reply.error().name() : QString());
    });
}

void DesktopPortal::property(const QString& interface, const QString& name, QObject* context,
                             std::function<void(QVariant)> done)
{
    auto message = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Get"));
    message << interface << name;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    QPointer<QObject> guard(context);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [pending, guard, done = std::move(done)] {
        pending->deleteLater();
        if (!guard)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        // The reply wraps the value in a D-Bus variant, which is taken off here. An error becomes
        // an invalid QVariant, from which version() gets its 0.
        done(reply.isError() ? QVariant() : reply.value().variant());
    });
}

void DesktopPortal::version(const QString& interface, QObject* context, std::function<void(uint)> done)
{
    property(interface, QStringLiteral("version"), context, [done = std::move(done)](const QVariant& value) {
        bool ok = false;
        const uint version = value.toUInt(&ok);
        done(ok ? version : 0);
    });
}

PortalRequestWatch::PortalRequestWatch(QDBusConnection bus, QString path,
                                       std::function<void(uint, QVariantMap)> onResponse, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_path(std::move(path)), m_onResponse(std::move(onResponse))
{
    listen(true);
}

PortalRequestWatch::~PortalRequestWatch()
{
    listen(false);
}

void PortalRequestWatch::moveTo(const QString& path)
{
    if (path.isEmpty() || path == m_path)
        return;
    // Unsubscribe while m_path still holds the old path: listen() reads it, so assigning first
    // would leave the old subscription in place.
    listen(false);
    m_path = path;
    listen(true);
}

void PortalRequestWatch::listen(bool on)
{
    // Both branches must name the same service, path, interface, signal and slot, or the
    // subscription is not removed. The slot is found by its signature text, so a renamed
    // Response() or changed parameters fail at run time, not at compile time.
    if (on)
        m_bus.connect(DesktopPortal::kService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(Response(uint,QVariantMap)));
    else
        m_bus.disconnect(DesktopPortal::kService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(Response(uint,QVariantMap)));
}

void PortalRequestWatch::Response(uint response, const QVariantMap& results)
{
    // A second Response before the deferred deletion finds the callback empty and changes nothing.
    if (auto then = std::exchange(m_onResponse, nullptr))
        then(response, results);
    deleteLater();
}

} // namespace veskaro
