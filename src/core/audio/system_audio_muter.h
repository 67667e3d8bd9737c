// SPDX-License-Identifier: MIT
// Silences the machine's sound output while a recording runs and puts it back
// afterwards, changing as little as it can: the device's mute switch, else
// the mute of its first two channels, else the volume. A control that was
// already silent is never touched, so what the user muted stays muted.
//
// Each change is written to a small state file before it is made, so that
// sound muted by a run that ended without restoring it (a crash, a kill) is
// given back at the next start (restoreLeftover). A control the user has
// changed since is left as the user set it.
#pragma once

#include <mutex>
#include <vector>

#include <QString>

#include "core/platform/system_audio_output.h"

namespace veskaro {

class SystemAudioMuter {
public:
    // <data folder>/muted-output.json
    [[nodiscard]] static QString defaultStatePath();

    explicit SystemAudioMuter(SystemAudioOutput& output, QString statePath = defaultStatePath());

    // Silences the current default output once; repeated calls before
    // restore() do nothing, also when nothing could be silenced.
    void engage();
    // Undoes the last engagement's changes, newest first. Any thread.
    void restore();
    [[nodiscard]] bool isEngaged() const;

    // Undoes the changes a previous run recorded and did not undo. Cheap when
    // there are none: the sound server is not asked.
    static void restoreLeftover(SystemAudioOutput& output, const QString& statePath = defaultStatePath());

    struct Change {
        SystemAudioOutput::Address address;
        float original = 0; // written back by restore
        float silenced = 0; // what engage wrote
        friend bool operator==(const Change&, const Change&) = default;
    };

private:
    // True when the control is silent afterwards (already, or now with its
    // undo noted); false when it cannot be used.
    bool silence(const QString& device, SystemAudioOutput::Control control, int element);
    bool record(const Change& change);
    // Returns the changes that could not be undone now.
    static std::vector<Change> undo(SystemAudioOutput& output, const std::vector<Change>& changes);

    SystemAudioOutput& m_output;
    QString m_statePath;
    mutable std::mutex m_lock;
    std::vector<Change> m_changes;
    bool m_engaged = false;
};

} // namespace veskaro
