// SPDX-License-Identifier: MIT
// The yardstick for the start-up figures: a bare Qt tray program with an
// icon and a one-item menu, nothing else.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareTray"));
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter(&pm).fillRect(6, 3, 10, 16, Qt::darkGray);
    QSystemTrayIcon tray{QIcon(pm)};
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, &app, [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            tray.show();
            wait.stop();
        }
    });
    wait.start(0);
    return app.exec();
}
