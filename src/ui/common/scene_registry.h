// SPDX-License-Identifier: MIT
// The program's windows, each opened anywhere by its identifier
// ("settings", "help", …). Every identifier names one window: opening it
// builds the window on first use (and again after it was closed), with its
// title and default size, otherwise brings the open one to the front. A
// window whose content is not registered yet shows a placeholder page.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace veskaro {

class SceneRegistry final : public QObject {
    Q_OBJECT
public:
    struct Scene {
        QString id;
        QString title;
        QSize defaultSize;  // points
        bool fixedToContent = false; // resizable only within what its content allows
    };
    using Factory = std::function<QWidget*()>;

    // The scenes, in the order the program declares them.
    [[nodiscard]] static const QList<Scene>& scenes();
    [[nodiscard]] static std::optional<Scene> scene(const QString& id);

    explicit SceneRegistry(QObject* parent = nullptr);
    ~SceneRegistry() override;

    // Gives a scene its content; the factory builds a fresh top-level widget
    // each time the window is opened anew.
    void registerScene(const QString& id, Factory factory);
    [[nodiscard]] bool isRegistered(const QString& id) const;

    // Opens the window of `id` or brings it to the front, above the program
    // the user was working in. Returns it; null for an unknown identifier.
    QWidget* open(const QString& id);
    // The open window of `id`; null while it is closed.
    [[nodiscard]] QWidget* window(const QString& id) const;

    // Deletes every open window: the program's end does it before the
    // controller and the models the windows show go.
    void closeAll();

    // Runs before a window is shown; the program waits there for what must be
    // in place before one of its windows can take the focus.
    void setBeforeShow(std::function<void()> wait) { m_beforeShow = std::move(wait); }

    // Where a window of `size` opens on a screen whose free area is
    // `available`: its frame's top-left and its size, no taller than that
    // area less a title bar, centred in it with its title bar and its bottom
    // edge on the screen (a window manager may cascade a window it places
    // itself past the bottom of a 768-pixel screen).
    [[nodiscard]] static QRect placement(QSize size, const QRect& available);

    // The text of the placeholder page.
    static inline const QString placeholderText = QStringLiteral("この画面はまだ用意できていません。");

Q_SIGNALS:
    void opened(const QString& id, QWidget* window);

private:
    std::map<QString, Factory> m_factories;
    std::map<QString, QPointer<QWidget>> m_windows;
    std::function<void()> m_beforeShow;
};

} // namespace veskaro
