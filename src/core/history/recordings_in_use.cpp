// SPDX-License-Identifier: MIT
#include "core/history/recordings_in_use.h"

#include <QDir>

namespace veskaro {

// Counts the holds on each recording under its cleaned path and reports a path as in use while it
// is held or the recorder is writing it. hold() adds to the count and hands out a handle whose
// destructor gives it back through release(). Both emit changed().
RecordingsInUse::Hold::~Hold()
{
    if (m_owner)
        m_owner->release(m_path);
}

RecordingsInUse::RecordingsInUse(const ActiveRecording* recorder, QObject* parent)
    : QObject(parent), m_recorder(recorder)
{
}

std::shared_ptr<const RecordingsInUse::Hold> RecordingsInUse::hold(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    {
        std::lock_guard guard(m_lock);
        ++m_held[clean];
    }
    // Emitted after the lock is gone: a directly connected slot that calls isInUse() would
    // otherwise lock the same non-recursive mutex again.
    Q_EMIT changed();
    return std::shared_ptr<const Hold>(new Hold(this, clean));
}

void RecordingsInUse::release(const QString& path)
{
    {
        std::lock_guard guard(m_lock);
        auto it = m_held.find(path);
        if (it == m_held.end())
            return;
        // With two holds on one path the first release leaves 1 and the path stays in use. At 0
        // the entry must go, because isInUse() looks for the key and not at the count.
        if (--*it == 0)
            m_held.erase(it);
    }
    Q_EMIT changed();
}

QString RecordingsInUse::activeRecordingPath() const
{
    return m_recorder ? m_recorder->activeRecordingPath() : QString();
}

bool RecordingsInUse::isInUse(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    if (const QString active = activeRecordingPath(); !active.isEmpty() && QDir::cleanPath(active) == clean)
        return true;
    std::lock_guard guard(m_lock);
    return m_held.contains(clean);
}

} // namespace veskaro
