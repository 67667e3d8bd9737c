// SPDX-License-Identifier: MIT
// The recordings that deleting from the history must leave alone: the one
// the recorder is writing, each one whose dictation still recognises it
// after the stop, until that dictation has written its text or ended, and
// the one the history recognises again, until that has ended. Each holds its
// recording through a handle; the history window asks and redraws when a
// hold ends.
#pragma once

#include <memory>
#include <mutex>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/history/active_recording.h"

namespace veskaro {

class RecordingsInUse final : public QObject, public ActiveRecording {
    Q_OBJECT

public:
    // Keeps one recording in use for as long as it lives.
    class Hold {
    public:
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class RecordingsInUse;
        Hold(RecordingsInUse* owner, QString path) : m_owner(owner), m_path(std::move(path)) {}
        QPointer<RecordingsInUse> m_owner;
        QString m_path;
    };

    // `recorder` may be absent (nothing is ever being written then).
    explicit RecordingsInUse(const ActiveRecording* recorder, QObject* parent = nullptr);

    // On the main thread. Shared, so that the dictation's copies of what it
    // recorded may carry it; the last one to go ends the hold.
    [[nodiscard]] std::shared_ptr<const Hold> hold(const QString& path);

    // The recorder's.
    [[nodiscard]] QString activeRecordingPath() const override;
    // Being written or held. Any thread.
    [[nodiscard]] bool isInUse(const QString& path) const;

Q_SIGNALS:
    // A hold began or ended.
    void changed();

private:
    void release(const QString& path);

    const ActiveRecording* m_recorder;
    mutable std::mutex m_lock;
    QHash<QString, int> m_held; // clean path → holds
};

} // namespace veskaro
