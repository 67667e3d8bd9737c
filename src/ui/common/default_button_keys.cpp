// SPDX-License-Identifier: MIT
#include "ui/common/default_button_keys.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace veskaro::DefaultButtonKeys {

namespace {

QAbstractButton* actingButton(QWidget* widget)
{
    if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QToolButton*>(widget))
        return nullptr;
    auto* button = static_cast<QAbstractButton*>(widget);
    return button->isVisible() && button->isEnabled() ? button : nullptr;
}

// Watches the window only: a key press reaches it once every child on the
// way from the focus has left it alone.
class Filter final : public QObject {
public:
    Filter(QWidget& window, QPushButton& button) : QObject(&window), m_window(&window), m_button(&button) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress || !m_button)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A held key presses once.
        if (!returnKey || key->isAutoRepeat() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The press came up from the focus: a button there that acts (not a
        // check box, which Return leaves to the default button as in a
        // dialog) is the one the user means.
        if (QAbstractButton* focused = actingButton(m_window->focusWidget())) {
            focused->click();
            return true;
        }
        // A button on a page not shown (another state of the window) is not pressed.
        if (!m_button->isVisible() || !m_button->isEnabled())
            return false;
        m_button->click();
        return true;
    }

private:
    QWidget* m_window;
    QPointer<QPushButton> m_button;
};

} // namespace

void install(QWidget& window, QPushButton& button)
{
    window.installEventFilter(new Filter(window, button));
}

} // namespace veskaro::DefaultButtonKeys
