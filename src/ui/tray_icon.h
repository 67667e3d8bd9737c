// SPDX-License-Identifier: MIT
// The tray icon: the status symbol with the program's menu under it.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace veskaro {

class AppController;

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon; false when no tray host is running (the caller waits
    // for one: tray hosts often start after the programs of a session).
    bool show();
    void setSymbolName(const QString& symbolName);
    void setToolTip(const QString& text);
    // The menu's line that says where a dictation stands.
    void setStatusLine(const QString& text);
    void setPrivacyMode(bool on);
    // Shows the controller's status and privacy mode and sends the menu's
    // choices to it, for as long as both live.
    void follow(AppController& controller);
    [[nodiscard]] QString symbolName() const { return m_symbolName; }
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    void quitRequested();
    void privacyModeToggled(bool on);

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QAction* m_statusLine = nullptr;
    QAction* m_privacyMode = nullptr;
    QString m_symbolName;
};

} // namespace veskaro
