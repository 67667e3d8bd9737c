// SPDX-License-Identifier: MIT
#include "app/editors/editor_autosave.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace veskaro {

EditorAutosave::EditorAutosave(Clock& clock, Write write, QObject* parent)
    : QObject(parent), m_clock(clock), m_write(std::move(write))
{
}

EditorAutosave::~EditorAutosave()
{
    // The disk work must not outlive what it writes for.
    if (m_inFlight)
        m_inFlight->future.waitForFinished();
}

void EditorAutosave::setBackgroundWrite(Stage stage, Runner runner)
{
    m_stage = std::move(stage);
    m_runner = std::move(runner);
}

void EditorAutosave::scheduleSave()
{
    const bool wasDirty = m_dirty;
    m_dirty = true;
    ++m_changes;
    // The handle outlives nothing: destroying it (here, or with this object)
    // cancels the older timer, so a save never runs for a gone editor.
    QPointer<EditorAutosave> self(this);
    m_pending = m_clock.schedule(kDelay, [self] {
        if (!self)
            return;
        self->m_pending.reset();
        if (!self->m_stage) {
            self->saveNow();
        } else if (self->m_inFlight) {
            self->m_writeAgain = true; // one write at a time; this one follows
        } else {
            self->startBackgroundWrite();
        }
    });
    if (!wasDirty)
        Q_EMIT stateChanged();
}

void EditorAutosave::flush()
{
    m_pending.reset();
    waitForWrite();
    if (m_dirty)
        saveNow();
}

void EditorAutosave::startBackgroundWrite()
{
    StagedWrite staged = m_stage();
    InFlight flight;
    flight.id = ++m_lastWriteId;
    flight.changeAtStart = m_changes;
    flight.finish = std::move(staged.finish);
    flight.future = m_runner ? m_runner(std::move(staged.work)) : QtConcurrent::run(std::move(staged.work));
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, id = flight.id] {
        watcher->deleteLater();
        takeBackgroundResult(id);
    });
    watcher->setFuture(flight.future);
    m_inFlight = std::move(flight);
    Q_EMIT stateChanged();
}

void EditorAutosave::waitForWrite()
{
    if (!m_inFlight)
        return;
    m_inFlight->future.waitForFinished();
    takeBackgroundResult(m_inFlight->id);
}

// Taken once: by the watcher, or earlier by a flush that waited for it.
void EditorAutosave::takeBackgroundResult(quint64 id)
{
    if (!m_inFlight || m_inFlight->id != id)
        return;
    InFlight flight = std::move(*m_inFlight);
    m_inFlight.reset();
    const std::optional<QString> failure = flight.future.result();
    flight.finish(!failure.has_value());
    finishWrite(failure, flight.changeAtStart);
    if (m_writeAgain) {
        m_writeAgain = false;
        if (m_dirty && !m_pending)
            startBackgroundWrite();
    }
}

void EditorAutosave::finishWrite(const std::optional<QString>& failure, quint64 changeAtStart)
{
    if (failure) {
        m_failure = failure;
        m_revertFailed = false;
        Q_EMIT stateChanged();
        return;
    }
    m_failure.reset();
    m_revertFailed = false;
    m_lastSaved = m_clock.now();
    // A change made while the work ran is not in the file yet.
    if (m_changes == changeAtStart)
        m_dirty = false;
    Q_EMIT stateChanged();
}

void EditorAutosave::observeUserContent(UserContentNotifications& notifications,
                                        UserContentNotifications::Store store,
                                        std::function<void(UserContentNotifications::Origin)> onChange)
{
    notifications.observe(store, this, std::move(onChange));
    connect(
        &notifications, &UserContentNotifications::veskaroUserContentWillImport, this,
        [this] {
            if (QThread::currentThread() == thread())
                flush();
            else
                QMetaObject::invokeMethod(this, &EditorAutosave::flush, Qt::BlockingQueuedConnection);
        },
        Qt::DirectConnection);
}

bool EditorAutosave::saveNow()
{
    waitForWrite();
    std::optional<QString> failure;
    if (m_stage) {
        StagedWrite staged = m_stage();
        failure = staged.work();
        staged.finish(!failure.has_value());
    } else {
        failure = m_write();
    }
    finishWrite(failure, m_changes);
    return !failure.has_value();
}

void EditorAutosave::noteLoaded()
{
    m_lastSaved.reset();
    m_failure.reset();
    m_revertFailed = false;
    Q_EMIT stateChanged();
}

void EditorAutosave::holdPending()
{
    m_pending.reset();
    // A save that fell due while a write ran would start the moment that
    // write is taken, with the rows the snapshot replaces.
    m_writeAgain = false;
    waitForWrite();
}

void EditorAutosave::noteReverted(bool wroteBack)
{
    m_dirty = false;
    m_failure.reset();
    m_revertFailed = false;
    if (wroteBack)
        m_lastSaved = m_clock.now();
    Q_EMIT stateChanged();
}

void EditorAutosave::noteRevertFailed(const QString& reason)
{
    m_failure = reason;
    m_revertFailed = true;
    Q_EMIT stateChanged();
}

QString EditorAutosave::statusText() const
{
    if (m_failure && m_revertFailed)
        return QStringLiteral("⚠ 開いた時点に戻せませんでした（%1）。表示中の内容はそのままです。「開いた時点に戻す」でもう一度試せます。")
            .arg(*m_failure);
    if (m_failure)
        return QStringLiteral("⚠ 保存できませんでした（%1）。編集内容は残っています。次の変更か閉じるときにもう一度保存します。")
            .arg(*m_failure);
    if (!m_lastSaved)
        return QStringLiteral("変更は自動保存されます");
    return QStringLiteral("✓ 保存済み ") + timeOfDay(*m_lastSaved);
}

QString EditorAutosave::timeOfDay(const QDateTime& at)
{
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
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
