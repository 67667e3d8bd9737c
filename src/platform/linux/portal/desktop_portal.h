// SPDX-License-Identifier: MIT
// The desktop portal (org.freedesktop.portal.Desktop) on the session bus, as
// the Wayland layers use it: a method whose answer comes later as the
// Response signal of a Request object, read without ever blocking the main
// thread, and the portal's interface versions. The Request's path is known
// before the call (the sender's name and our token), so the answer is
// listened for before it can arrive. Main thread only.
#pragma once

#include <functional>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace veskaro {

class DesktopPortal final : public QObject {
    Q_OBJECT
public:
    static const QString kService; // "org.freedesktop.portal.Desktop"
    static const QString kPath;    // "/org/freedesktop/portal/desktop"

    // The Response codes of a Request, and our own for a call the portal
    // refused outright (a D-Bus error) or that the portal dropped.
    enum class Outcome { Success, Cancelled, Ended, CallFailed };
    struct Answer {
        Outcome outcome = Outcome::CallFailed;
        QVariantMap results;
        QString error; // the D-Bus error name of a failed call, for the log
    };

    explicit DesktopPortal(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] QDBusConnection bus() const { return m_bus; }

    // Calls `method` with `arguments` followed by `options` (with a fresh
    // handle_token added) and answers once through `done`, on the main
    // thread, unless `context` is gone by then.
    void request(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
                 QObject* context, std::function<void(Answer)> done);
    // A method with a plain reply: `done(ok, error name)`.
    void call(const QString& interface, const QString& method, QVariantList arguments, QObject* context,
              std::function<void(bool ok, QString error)> done);
    // The interface's "version" property; 0 when the portal is missing or
    // does not offer the interface.
    void version(const QString& interface, QObject* context, std::function<void(uint)> done);
    // Any other property of the portal's interface; an invalid variant when absent.
    void property(const QString& interface, const QString& name, QObject* context,
                  std::function<void(QVariant)> done);

    // A token unique in this process, for handle_token and session_handle_token.
    [[nodiscard]] QString newToken();
    // A session_handle of a CreateSession answer: a string by the standard,
    // an object path on some portals.
    [[nodiscard]] static QString sessionHandleOf(const QVariantMap& results);

private:
    QDBusConnection m_bus;
    quint64 m_tokens = 0;
};

// One Request's Response, listened for on its path. Internal to the portal.
class PortalRequestWatch final : public QObject {
    Q_OBJECT
public:
    PortalRequestWatch(QDBusConnection bus, QString path, std::function<void(uint, QVariantMap)> onResponse,
                       QObject* parent);
    ~PortalRequestWatch() override;
    // The portal answered with another path (portals before the handle_token rule).
    void moveTo(const QString& path);

public Q_SLOTS:
    void Response(uint response, const QVariantMap& results);

private:
    void listen(bool on);

    QDBusConnection m_bus;
    QString m_path;
    std::function<void(uint, QVariantMap)> m_onResponse;
};

} // namespace veskaro
