// SPDX-License-Identifier: MIT
#include "core/audio/system_audio_muter.h"

#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/kit/files.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

using Control = SystemAudioOutput::Control;

// Mutes the default output for a recording and later puts back exactly what it changed. engage()
// tries controls from the least to the most intrusive through silence(), which has record() save
// the growing change list as JSON before each device write. restore() undoes that list in this
// run, restoreLeftover() the list read from the file after a run that never got there; both go
// through undo() and write back what failed. One mutex guards the list and the engaged flag.
QByteArray encode(const std::vector<SystemAudioMuter::Change>& changes)
{
    QJsonArray list;
    for (const auto& c : changes) {
        list.append(QJsonObject{{QStringLiteral("device"), c.address.device},
                                {QStringLiteral("control"),
                                 c.address.control == Control::Mute ? QStringLiteral("mute") : QStringLiteral("volume")},
                                {QStringLiteral("element"), c.address.element},
                                {QStringLiteral("original"), double(c.original)},
                                {QStringLiteral("silenced"), double(c.silenced)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("changes"), list}}).toJson();
}

// Broken JSON or a missing list gives an empty result. An entry without a device or with an
// unknown control is skipped, because no control could be addressed from it; the others are still
// used.
std::vector<SystemAudioMuter::Change> decode(const QByteArray& bytes)
{
    std::vector<SystemAudioMuter::Change> out;
    const QJsonArray list = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("changes")).toArray();
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        const QString control = o.value(QStringLiteral("control")).toString();
        const QString device = o.value(QStringLiteral("device")).toString();
        if (device.isEmpty() || (control != QStringLiteral("mute") && control != QStringLiteral("volume")))
            continue;
        out.push_back({{device, control == QStringLiteral("mute") ? Control::Mute : Control::Volume,
                        o.value(QStringLiteral("element")).toInt()},
                       float(o.value(QStringLiteral("original")).toDouble()),
                       float(o.value(QStringLiteral("silenced")).toDouble())});
    }
    return out;
}

bool sameValue(float a, float b)
{
    // The tolerance lets a level that reads back slightly rounded still match: 0.00005 counts as
    // 0, while 0.01 does not.
    return std::fabs(a - b) < 1e-4f;
}

// What could not be put back (an output that is unplugged now) stays noted
// for the next start.
void keepOrRemove(const QString& path, const std::vector<SystemAudioMuter::Change>& left)
{
    if (left.empty() || !files::writeAtomically(path, encode(left)))
        QFile::remove(path);
}

} // namespace

QString SystemAudioMuter::defaultStatePath()
{
    return AppDataDirectory::filePath(QStringLiteral("muted-output.json"));
}

SystemAudioMuter::SystemAudioMuter(SystemAudioOutput& output, QString statePath)
    : m_output(output), m_statePath(std::move(statePath))
{
}

bool SystemAudioMuter::isEngaged() const
{
    std::lock_guard guard(m_lock);
    return m_engaged;
}

bool SystemAudioMuter::record(const Change& change)
{
    // Written down before the change is made: a crash in between leaves a
    // note that the next start checks against the device.
    m_changes.push_back(change);
    AppDataDirectory::ensure(QFileInfo(m_statePath).absolutePath());
    // The whole list is written each time, so the file also keeps the changes noted earlier in the
    // same engagement.
    if (auto written = files::writeAtomically(m_statePath, encode(m_changes)); !written) {
        DiagnosticLog::write(QStringLiteral("消音の記録を保存できなかった: ") + written.error().detail);
        // Without the note a crash would leave the sound off for good: change nothing.
        m_changes.pop_back();
        return false;
    }
    return true;
}

bool SystemAudioMuter::silence(const QString& device, Control control, int element)
{
    const SystemAudioOutput::Address a{device, control, element};
    if (!m_output.isSettable(a))
        return false;
    const auto current = m_output.read(a);
    if (!current)
        return false;
    const bool mute = control == Control::Mute;
    // Already silent (a volume that is not above 0 counts, NaN too): not ours to undo.
    if (mute ? *current != 0 : !(*current > 0))
        return true;
    const float silent = mute ? 1.0f : 0.0f;
    if (!record({a, *current, silent}))
        return false;
    // A control that refused the write was not changed, so it leaves the list and restore() will
    // not touch it.
    if (!m_output.write(a, silent)) {
        m_changes.pop_back();
        return false;
    }
    return true;
}

void SystemAudioMuter::engage()
{
    std::lock_guard guard(m_lock);
    if (m_engaged)
        return;
    // Set before the device is looked up, so that without an output repeated calls do not search
    // again until restore() clears the flag.
    m_engaged = true;
    m_changes.clear();
    const auto device = m_output.defaultOutputDevice();
    if (!device || device->isEmpty())
        return;
    if (silence(*device, Control::Mute, 0))
        return;
    // Both channels are tried before the results are tested; joining the calls with || would skip
    // channel 2 once channel 1 is muted.
    const bool first = silence(*device, Control::Mute, 1);
    const bool second = silence(*device, Control::Mute, 2);
    if (first || second)
        return;
    if (silence(*device, Control::Volume, 0))
        return;
    // The results are not needed: no further control is left to fall back on.
    silence(*device, Control::Volume, 1);
    silence(*device, Control::Volume, 2);
}

std::vector<SystemAudioMuter::Change> SystemAudioMuter::undo(SystemAudioOutput& output,
                                                             const std::vector<Change>& changes)
{
    std::vector<Change> failed;
    // Goes backwards, while failures are inserted at the front, so the returned list keeps the
    // original order and a later undo again runs newest first. With A, B, C where C and A fail,
    // the result is A, C.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const auto now = output.read(it->address);
        if (!now) {
            failed.insert(failed.begin(), *it); // the device is away: try again another time
            continue;
        }
        // A control the user has set since is theirs: leave it.
        if (!sameValue(*now, it->silenced))
            continue;
        if (!output.write(it->address, it->original))
            failed.insert(failed.begin(), *it);
    }
    return failed;
}

void SystemAudioMuter::restore()
{
    // Held through the undo and the file update, so an engage() on another thread cannot note new
    // changes that this cleanup would then erase.
    std::lock_guard guard(m_lock);
    if (!m_engaged)
        return;
    m_engaged = false;
    keepOrRemove(m_statePath, undo(m_output, m_changes));
    m_changes.clear();
}

void SystemAudioMuter::restoreLeftover(SystemAudioOutput& output, const QString& statePath)
{
    // Call this before the first engage() on the same path: record() replaces the file with the
    // new list, and the old changes would be lost.
    if (!QFile::exists(statePath))
        return;
    auto bytes = files::readAll(statePath);
    // A note that cannot be read counts as no changes, so nothing is undone and the file is
    // removed.
    const auto changes = bytes ? decode(*bytes) : std::vector<Change>{};
    if (!changes.empty())
        DiagnosticLog::write(QStringLiteral("前回の録音中に消した音を元に戻す"));
    keepOrRemove(statePath, undo(output, changes));
}

} // namespace veskaro
