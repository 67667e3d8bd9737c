// SPDX-License-Identifier: MIT
#include "app/editor_autosave.h"

#include <QPointer>
#include <QThread>

namespace veskaro {

// Delays and repeats a write callback on behalf of an editor. scheduleSave() marks the editor
// dirty and restarts one timer, flush() writes at once if something is unsaved, and both end in
// saveNow(). The dirty flag falls after a successful write or a discard, so a failed write is
// tried again at the next change or flush. The last failure and the last save time feed
// statusText().
EditorAutosave::EditorAutosave(Clock& clock, Write write, QObject* parent)
    : QObject(parent), m_clock(clock), m_write(std::move(write))
{
}

void EditorAutosave::scheduleSave()
{
    const bool wasDirty = m_dirty;
    m_dirty = true;
    // The handle outlives nothing: destroying it (here, or with this object)
    // cancels the older timer, so a save never runs for a gone editor.
    QPointer<EditorAutosave> self(this);
    // Replacing the handle drops the older timer, so a burst of changes ends in one save, kDelay
    // after the last of them.
    m_pending = m_clock.schedule(kDelay, [self] {
        if (!self)
            return;
        self->m_pending.reset();
        self->saveNow();
    });
    // Later changes while still dirty stay quiet, so typing does not signal on each change.
    if (!wasDirty)
        Q_EMIT stateChanged();
}

void EditorAutosave::flush()
{
    m_pending.reset();
    if (m_dirty)
        saveNow();
}

void EditorAutosave::observeUserContent(std::function<void(UserContentNotifications::Origin)> onChange)
{
    auto& notifications = UserContentNotifications::instance();
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidChange, this, onChange);
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidImport, this, onChange);
    // The direct connection runs this in the emitting thread, so the edits are written before the
    // emitter goes on to import.
    connect(
        &notifications, &UserContentNotifications::veskaroUserContentWillImport, this,
        [this] {
            // A blocking queued call to the own thread would deadlock, hence the direct flush()
            // there. From another thread the emitter waits until flush() has returned.
            if (QThread::currentThread() == thread())
                flush();
            else
                QMetaObject::invokeMethod(this, &EditorAutosave::flush, Qt::BlockingQueuedConnection);
        },
        Qt::DirectConnection);
}

bool EditorAutosave::saveNow()
{
    const std::optional<QString> failure = m_write();
    if (failure) {
        m_failure = failure;
        Q_EMIT stateChanged();
        return false;
    }
    m_failure.reset();
    m_lastSaved = m_clock.now();
    m_dirty = false;
    Q_EMIT stateChanged();
    return true;
}

void EditorAutosave::noteLoaded()
{
    m_lastSaved.reset();
    m_failure.reset();
    Q_EMIT stateChanged();
}

void EditorAutosave::noteReverted()
{
    m_lastSaved = m_clock.now();
    Q_EMIT stateChanged();
}

void EditorAutosave::discardPending()
{
    m_pending.reset();
    m_dirty = false;
    Q_EMIT stateChanged();
}

QString EditorAutosave::statusText(const QLocale& locale) const
{
    if (m_failure)
        return QStringLiteral("⚠ 保存できませんでした（%1）。編集内容は残っています。次の変更か閉じるときにもう一度保存します。")
            .arg(*m_failure);
    if (!m_lastSaved)
        return QStringLiteral("変更は自動保存されます");
    return QStringLiteral("✓ 保存済み ") + timeOfDay(*m_lastSaved, locale);
}

QString EditorAutosave::timeOfDay(const QDateTime& at, const QLocale& locale)
{
    // "H:mm" becomes "H:mm:ss" and "h:mm AP" becomes "h:mm:ss AP"; a format without "mm" stays as
    // it is.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The short style leaves the seconds out in most locales; the footer wants them.
    if (!format.contains(u's')) {
        const qsizetype minutes = format.indexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return locale.toString(at.toLocalTime().time(), format);
}

} // namespace veskaro
