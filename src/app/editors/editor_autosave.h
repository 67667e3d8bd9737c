// SPDX-License-Identifier: MIT
// The save rhythm shared by the content editors: no save button; a change is
// written 0.5 s after the last one (a burst of keystrokes gives one write),
// and at once when the window closes (flush). A failed write keeps the edits
// and the dirty mark and says so in the footer until a later write succeeds;
// it is never shown as "saved".
//
// An editor with a large file can hand the disk work of the delayed save to
// a worker thread (setBackgroundWrite): the window keeps answering while it
// runs, one write at a time, and a flush first waits for the one in flight.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

class EditorAutosave final : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration kDelay{500};

    // Writes the editor's rows; returns the user-facing reason on failure.
    using Write = std::function<std::optional<QString>()>;

    EditorAutosave(Clock& clock, Write write, QObject* parent = nullptr);
    ~EditorAutosave() override;

    // A write in two steps: `work` touches only the disk and may run on any
    // thread (it answers the failure, if any); `finish` then runs on this
    // object's thread with whether the work succeeded.
    struct StagedWrite {
        std::function<std::optional<QString>()> work;
        std::function<void(bool succeeded)> finish;
    };
    // Builds a staged write from the rows as they are now (main thread).
    using Stage = std::function<StagedWrite()>;
    // Starts a staged write's work off this thread; empty: the thread pool.
    using Runner = std::function<QFuture<std::optional<QString>>(std::function<std::optional<QString>()> work)>;
    // From now on the delayed save runs its work through `runner`; flush()
    // and saveNow() still write on the calling thread.
    void setBackgroundWrite(Stage stage, Runner runner = {});
    // A background write is running.
    [[nodiscard]] bool isWriting() const { return m_inFlight.has_value(); }
    // Waits for the background write in flight, if any, and takes its result.
    void waitForWrite();

    // Marks the editor dirty and restarts the 0.5 s timer.
    void scheduleSave();
    // Writes at once if anything is unsaved; cancels the timer.
    void flush();
    // Changes and imports of `store` announced to `notifications` reach
    // `onChange` with their origin; those of the other stores do not (saving
    // the dictionary must not reload the custom-mode window). An import of
    // any store first waits for this editor's pending edits (flush), on the
    // main thread even when the import runs on a worker.
    void observeUserContent(UserContentNotifications& notifications, UserContentNotifications::Store store,
                            std::function<void(UserContentNotifications::Origin)> onChange);

    // Writes now whatever the state; true on success.
    bool saveNow();

    // After a load: nothing saved yet in this session, no failure to show.
    // The dirty mark and a pending save stay (a load is not a save).
    void noteLoaded();
    // Before a revert writes the snapshot back: the timer stops, a save that
    // fell due is dropped and a write already running ends first, so nothing
    // of the rows reaches the disk after the snapshot. The dirty mark stays
    // until the revert is known to have succeeded.
    void holdPending();
    // The rows were reloaded from the snapshot, which was written back when
    // `wroteBack`: nothing unsaved, and "saved" as of now if it was written.
    void noteReverted(bool wroteBack);
    // The snapshot could not be written back: the rows, the snapshot and the
    // dirty mark stay as they were, and the footer says that the revert
    // failed (never "saved", never a retry that will not come).
    void noteRevertFailed(const QString& reason);

    [[nodiscard]] bool isDirty() const { return m_dirty; }
    [[nodiscard]] bool isPending() const { return m_pending != nullptr; }
    [[nodiscard]] const std::optional<QDateTime>& lastSaved() const { return m_lastSaved; }
    [[nodiscard]] const std::optional<QString>& failure() const { return m_failure; }

    // The footer: "変更は自動保存されます", "✓ 保存済み 9:30:15", or the failure
    // of a save or of a revert.
    [[nodiscard]] QString statusText() const;
    // The time of day with seconds in the program's language (Japanese, a
    // 24-hour clock), whatever the system's locale; no date.
    [[nodiscard]] static QString timeOfDay(const QDateTime& at);

Q_SIGNALS:
    // Dirty mark, last save or failure changed.
    void stateChanged();

private:
    void startBackgroundWrite();
    void finishWrite(const std::optional<QString>& failure, quint64 changeAtStart);
    void takeBackgroundResult(quint64 id);

    struct InFlight {
        quint64 id = 0;
        quint64 changeAtStart = 0;
        QFuture<std::optional<QString>> future;
        std::function<void(bool)> finish;
    };

    Clock& m_clock;
    Write m_write;
    Stage m_stage;
    Runner m_runner;
    std::optional<InFlight> m_inFlight;
    quint64 m_lastWriteId = 0;
    // Counts changes, so a write that ends after a newer change leaves the editor dirty.
    quint64 m_changes = 0;
    bool m_writeAgain = false;
    std::unique_ptr<ScheduledCall> m_pending;
    bool m_dirty = false;
    std::optional<QDateTime> m_lastSaved;
    std::optional<QString> m_failure;
    // The failure is a revert's, not a save's: the footer words it so.
    bool m_revertFailed = false;
};

} // namespace veskaro
