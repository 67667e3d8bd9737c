// SPDX-License-Identifier: MIT
// The tray menu in a window, where no tray shows the icon: a notice (why the
// menu is here, how to reach it again, how this desktop gets a tray) above
// the menu's rows, which it follows as they change. A chosen row sends its
// command as the tray menu's row would; submenus open as the tray's do.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/tray/tray_menu_model.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace veskaro {

class TrayIcon;

class TrayMenuWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TrayMenuWindow(const QString& notice, QWidget* parent = nullptr);

    void setRows(const QList<TrayMenuRow>& rows);
    // Shows the icon's rows from now on, as they change; each time the window
    // comes into view it is a menu opening (the statistics line is counted).
    void follow(TrayIcon& icon);

    // The button or check box of a top-level row by its text (without the
    // key), for tests; null when there is none.
    [[nodiscard]] QAbstractButton* rowButton(const QString& text) const;
    [[nodiscard]] QLabel* notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // `checked` is the new state of a toggle or a choice.
    void commandRequested(veskaro::TrayCommand command, const QString& argument, bool checked);

private:
    QLabel* m_notice;
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<TrayMenuRow> m_rows;
    QPointer<TrayIcon> m_icon;
};

} // namespace veskaro
