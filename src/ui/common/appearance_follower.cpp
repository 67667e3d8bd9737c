// SPDX-License-Identifier: MIT
#include "ui/common/appearance_follower.h"

#include <utility>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace veskaro::AppearanceFollower {

namespace {

// Keeps one entry per followed widget: the function to call and the appearance it was last called
// with. follow() calls the function at once; after that a palette change seen by the event filter
// puts the widget in a queue, and one queued call works through it, calling only where light or
// dark really changed. An entry ends with forget() or with the widget. Nothing is locked, so all
// of this belongs to the GUI thread.
class Follower final : public QObject {
public:
    using QObject::QObject;

    void follow(QWidget* widget, std::function<void(Appearance)> apply)
    {
        const Appearance now = appearanceOf(widget);
        const bool known = m_entries.contains(widget);
        // Stored before `apply` runs: if it sets the widget's palette, the resulting event finds
        // the same appearance already noted and the chain stops there.
        m_entries.insert(widget, Entry{apply, now});
        // A widget followed again keeps its filter and connection; connecting each time would pile
        // up destroyed handlers.
        if (!known) {
            widget->installEventFilter(this);
            connect(widget, &QObject::destroyed, this, [this, widget] { m_entries.remove(widget); });
        }
        apply(now);
    }

    void forget(QWidget* widget)
    {
        if (m_entries.remove(widget) == 0)
            return;
        widget->removeEventFilter(this);
        // Otherwise a later follow(), finding no entry, would connect a second time.
        disconnect(widget, &QObject::destroyed, this, nullptr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            queue(static_cast<QWidget*>(watched));
        // The event is only observed; the widget still handles its new palette itself.
        return false;
    }

private:
    struct Entry {
        std::function<void(Appearance)> apply;
        Appearance applied;
    };

    void queue(QWidget* widget)
    {
        // A widget may be queued twice; the second turn finds nothing changed. The QPointer covers
        // one deleted before its turn.
        m_pending << widget;
        if (m_scheduled)
            return;
        m_scheduled = true;
        // After the change has reached every widget: an application palette
        // reaches the widgets in no particular order, and a label read
        // before its parent would take the old appearance for good.
        QMetaObject::invokeMethod(this, &Follower::applyPending, Qt::QueuedConnection);
    }

    void applyPending()
    {
        // Cleared before any function runs, and the list is taken out whole: palette changes
        // caused by `apply` then go into a new list with a new queued call, not into the one being
        // walked.
        m_scheduled = false;
        const QList<QPointer<QWidget>> pending = std::exchange(m_pending, {});
        for (const QPointer<QWidget>& widget : pending) {
            if (!widget)
                continue;
            // Looked up at each turn, since an earlier `apply` may have forgotten this widget.
            const auto entry = m_entries.find(widget.data());
            if (entry == m_entries.end())
                continue;
            const Appearance now = appearanceOf(widget);
            if (now == entry->applied)
                continue;
            entry->applied = now;
            // A copy: `apply` may follow the widget anew, replacing the entry.
            const std::function<void(Appearance)> apply = entry->apply;
            apply(now);
        }
    }

    QHash<QWidget*, Entry> m_entries;
    QList<QPointer<QWidget>> m_pending;
    bool m_scheduled = false;
};

Follower& follower()
{
    // The application object owns the follower. The QPointer turns null when the application is
    // destroyed, so a later application gets a new follower.
    static QPointer<Follower> instance;
    if (!instance)
        instance = new Follower(QCoreApplication::instance());
    return *instance;
}

} // namespace

void follow(QWidget* widget, std::function<void(Appearance)> apply)
{
    Q_ASSERT(widget && apply);
    follower().follow(widget, std::move(apply));
}

void forget(QWidget* widget)
{
    follower().forget(widget);
}

Appearance appearanceOf(const QWidget* widget)
{
    if (widget->isWindow())
        return VeskaroColor::appearanceOf(widget->palette());
    if (const QWidget* parent = widget->parentWidget())
        return VeskaroColor::appearanceOf(parent->palette());
    return VeskaroColor::appearanceOf(QApplication::palette(widget));
}

} // namespace veskaro::AppearanceFollower
