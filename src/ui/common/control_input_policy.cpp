// SPDX-License-Identifier: MIT
#include "ui/common/control_input_policy.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace veskaro {

namespace {

// A scroll bar is a slider too, but what it moves is the page, which is what
// the wheel is for.
bool changesWithTheWheel(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)
        || (qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object));
}

bool isPlainEscape(const QEvent* event)
{
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

ControlInputPolicy::ControlInputPolicy(QObject* parent) : QObject(parent)
{
    Q_ASSERT(qApp);
    qApp->installEventFilter(this);
}

bool ControlInputPolicy::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // Qt gives wheel-focus widgets the focus on the first turn of the
        // wheel, before any filter sees it: these take it by click and Tab only.
        if (changesWithTheWheel(watched)) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (changesWithTheWheel(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored, the event goes on to the parents: the page scrolls.
            event->ignore();
            return true;
        }
        break;
    case QEvent::ShortcutOverride:
        // An open drop-down takes its Esc itself: no window shortcut fires.
        if (QApplication::activePopupWidget() && isPlainEscape(event)) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace veskaro
