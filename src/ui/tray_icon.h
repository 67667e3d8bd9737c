// SPDX-License-Identifier: MIT
// The tray icon: the status symbol with the program's menu under it.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace veskaro {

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
    [[nodiscard]] QString symbolName() const { return m_symbolName; }
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    void quitRequested();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QString m_symbolName;
};

} // namespace veskaro
