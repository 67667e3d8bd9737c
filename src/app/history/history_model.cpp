// SPDX-License-Identifier: MIT
#include "app/history/history_model.h"

#include <algorithm>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include "app/history/history_recognition.h"
#include "app/history/history_repair_sweep.h"
#include "core/history/active_recording.h"
#include "core/history/failure_note.h"
#include "core/history/history_folder.h"
#include "core/history/history_text.h"
#include "core/history/recordings_in_use.h"
#include "core/history/wav_header_repair.h"
#include "core/kit/clock.h"
#include "core/kit/files.h"
#include "core/kit/text.h"
#include "core/platform/pasteboard.h"
#include "core/platform/user_defaults.h"
#include "core/platform/workspace.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// Runs `work` through `runner` and hands its result to a future, so that the
// continuation can be bound to the object that must still exist to receive it.
template <class T>
QFuture<T> inBackground(const HistoryModel::BackgroundRunner& runner, std::function<T()> work)
{
    // QPromise can only be moved, while the std::function given to the runner must be copyable, so
    // the job holds it through a shared pointer.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    runner([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Runs on the background thread: it works from its arguments alone and touches no model state.
QList<HistoryModel::Entry> readEntries(const QString& folder, int limit)
{
    const std::vector<HistoryModel::RecordingGroup> groups = HistoryModel::newestGroups(folder);
    QList<HistoryModel::Entry> entries;
    // The groups come newest first, so the cut drops the oldest. With 500 groups and a limit of
    // 200, the files of the last 300 are never opened.
    const size_t count = std::min(groups.size(), size_t(limit));
    entries.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const HistoryModel::RecordingGroup& g = groups[i];
        HistoryModel::Entry e;
        // The recording's path wins, so a row keeps its id when its text is written later. A row
        // with only a text is known by the text's path.
        e.id = g.wav.isEmpty() ? g.txt : g.wav;
        e.date = g.date;
        e.audioPath = g.wav;
        e.textPath = g.txt;
        if (!g.txt.isEmpty()) {
            const auto bytes = files::readAll(g.txt);
            // A text that cannot be read or is not valid UTF-8 leaves e.text unset. The row is
            // still listed, and if it has a recording the failure note is looked up below.
            const std::optional<QString> content = bytes ? text::decodeUtf8Strict(*bytes) : std::nullopt;
            if (content) {
                e.text = HistoryText::finalText(*content);
                const HistoryText::Parsed parsed = HistoryText::parse(*content);
                e.privacy = parsed.privacy();
                e.check = parsed.check;
            }
        }
        if (!e.text && !g.wav.isEmpty())
            e.failure = HistoryFailureNote::read(g.wav);
        entries.append(std::move(e));
    }
    return entries;
}

bool isRecentlyModified(const std::optional<QDateTime>& modified, const QDateTime& now)
{
    // An unknown time counts as not recent.
    if (!modified)
        return false;
    const qint64 graceMs = std::chrono::milliseconds(kRecentWriteGrace).count();
    // The distance is taken without its sign, so a file stamped two seconds ahead of the clock is
    // treated like one written two seconds ago.
    return qAbs(now.toMSecsSinceEpoch() - modified->toMSecsSinceEpoch()) < graceMs;
}

} // namespace

// Drops the folder from the id. finishLoad() matches the rows deleted during a load by this name.
QString HistoryModel::Entry::baseName() const
{
    return HistoryFolder::baseName(QFileInfo(id).fileName());
}

HistoryModel::HistoryModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // These four are used below without a null check. The other service pointers may be null, and
    // each use tests for that.
    Q_ASSERT(m_services.defaults && m_services.clock && m_services.pasteboard && m_services.player);
    if (!m_services.runInBackground)
        m_services.runInBackground = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    if (m_services.recognition) {
        connect(m_services.recognition, &HistoryRecognition::changed, this, &HistoryModel::recognitionChanged);
        connect(m_services.recognition, &HistoryRecognition::historyChanged, this, &HistoryModel::reload);
    }
    if (m_services.recordingsInUse)
        connect(m_services.recordingsInUse, &RecordingsInUse::changed, this, &HistoryModel::inUseChanged);
}

void HistoryModel::recognizeAgain(const Entry& entry)
{
    // A row with only a text has nothing to recognise, and a recording still in use is left alone.
    if (m_services.recognition && !entry.audioPath.isEmpty() && !isInUse(entry))
        m_services.recognition->recognize(entry.audioPath);
}

QString HistoryModel::recognizingPath() const
{
    return m_services.recognition ? m_services.recognition->running().value_or(QString()) : QString();
}

std::optional<QString> HistoryModel::recognitionOutcome() const
{
    if (!m_services.recognition)
        return std::nullopt;
    // Asked before the last outcome, so that the result of an earlier run is not shown while a new
    // one is going.
    if (m_services.recognition->running())
        return HistoryRecognition::kRunningText;
    return m_services.recognition->lastOutcome();
}

HistoryModel::~HistoryModel() = default;

// Joins the files that share a base name: a.wav and a.txt become one group, dated by the newer of
// the two. Files with other extensions are skipped, and a folder that cannot be listed gives no
// groups.
std::vector<HistoryModel::RecordingGroup> HistoryModel::newestGroups(const QString& folder)
{
    std::vector<RecordingGroup> groups;
    const auto items = HistoryFolder::list(folder);
    if (!items)
        return groups;
    // Maps a base name to a position in the vector, not to a pointer, since push_back may move the
    // groups.
    QHash<QString, size_t> index;
    for (const HistoryFolder::Item& item : *items) {
        const bool isWav = item.lowerExtension == QStringLiteral("wav");
        if (!isWav && item.lowerExtension != QStringLiteral("txt"))
            continue;
        auto found = index.constFind(item.baseName);
        size_t at;
        if (found == index.cend()) {
            at = groups.size();
            index.insert(item.baseName, at);
            groups.push_back({QString(), QString(), HistoryFolder::distantPast()});
        } else {
            at = *found;
        }
        RecordingGroup& g = groups[at];
        (isWav ? g.wav : g.txt) = HistoryFolder::filePath(folder, item.name);
        // A file without a known time counts as the distant past, so it never makes its group look
        // newer, and a group of such files sorts to the end.
        const QDateTime modified = item.modifiedAt.value_or(HistoryFolder::distantPast());
        if (modified >= g.date)
            g.date = modified;
    }
    // Stable, so groups with the same date keep the order in which the folder listed them.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const RecordingGroup& a, const RecordingGroup& b) { return a.date > b.date; });
    return groups;
}

void HistoryModel::reload()
{
    // The sweep only gets queued here; the load does not wait for it.
    repairBrokenRecordingsOnce();
    if (m_loadInFlight) {
        // The running job may already have read past the change that caused this call, so one more
        // load follows it. Five calls during one load still lead to a single extra load.
        m_reloadQueued = true;
        return;
    }
    startLoad();
}

void HistoryModel::startLoad()
{
    m_loadInFlight = true;
    setLoading(true);
    // Rows deleted before this point have already been unlinked, so the new job needs no reminder
    // of them.
    m_deletedDuringLoad.clear();
    // The job's answer carries the number it started with. If discardPendingLoad() raises the
    // member from 3 to 4 meanwhile, the answer marked 3 is dropped in finishLoad().
    const quint64 generation = m_loadGeneration;
    // Copied so that the job does not reach into the model, which may be destroyed while it runs.
    // The continuation is bound to this object and runs on its thread.
    const QString folder = m_services.folder;
    inBackground<QList<Entry>>(m_services.runInBackground, [folder] { return readEntries(folder, kLoadLimit); })
        .then(this, [this, generation](QList<Entry> loaded) { finishLoad(generation, std::move(loaded)); });
}

void HistoryModel::finishLoad(quint64 generation, QList<Entry> loaded)
{
    // Leaves the loading flags alone: discardPendingLoad() has already reset them, and they may
    // now belong to a newer load.
    if (generation != m_loadGeneration)
        return;
    // The job may have read these files before they were unlinked; without this the deleted rows
    // would come back.
    if (!m_deletedDuringLoad.isEmpty())
        loaded.removeIf([this](const Entry& e) { return m_deletedDuringLoad.contains(e.baseName()); });
    // Collected before setEntries() replaces the old rows. If a and b were listed, a load of b and
    // c brought something new, while a load of a alone did not.
    QSet<QString> listed;
    for (const Entry& e : std::as_const(m_entries))
        listed.insert(e.id);
    m_lastLoadBroughtNew =
        std::any_of(loaded.cbegin(), loaded.cend(), [&listed](const Entry& e) { return !listed.contains(e.id); });
    setEntries(std::move(loaded));
    m_deletedDuringLoad.clear();
    m_loadInFlight = false;
    setLoading(false);
    setHasLoadedOnce();
    ++m_reloadCount;
    Q_EMIT reloadCountChanged();
    // Comes after the in-flight flag was cleared and the result published, so the extra load
    // starts from a settled state.
    if (m_reloadQueued) {
        m_reloadQueued = false;
        startLoad();
    }
}

// Does not stop the running job; it only makes its answer out of date and forgets a queued reload.
// The list as it now stands counts as loaded.
void HistoryModel::discardPendingLoad()
{
    ++m_loadGeneration;
    m_loadInFlight = false;
    m_reloadQueued = false;
    m_deletedDuringLoad.clear();
    setLoading(false);
    setHasLoadedOnce();
}

void HistoryModel::repairBrokenRecordingsOnce()
{
    if (!m_services.repairSweep || !m_services.repairSweep->claim())
        return;
    // One hour of overlap with the previous sweep covers recordings that were
    // still being written when it ran.
    std::optional<QDateTime> bound;
    // A missing value, or one that is not a date, leaves the bound unset.
    if (const auto stored = m_services.defaults->value(sweptAtKey))
        if (const QDateTime* last = std::get_if<QDateTime>(&*stored))
            bound = last->addSecs(-3600);
    // Taken before the sweep and stored after it, so files written while it runs are not behind
    // the stored time. A sweep from 12:00 to 12:05 stores 12:00, and the next one gets 11:00 as
    // its bound.
    const QDateTime startedAt = m_services.clock->now();
    const QString folder = m_services.folder;
    const QString logPath = m_services.logPath.isEmpty() ? DiagnosticLog::path() : m_services.logPath;
    const WavHeaderRepair::SweepGuard guard{startedAt, m_services.recordingsInUse};
    // The time stamp is kept even when the window closes before the sweep
    // ends, so it is bound to the settings rather than to this model.
    UserDefaults* defaults = m_services.defaults;
    inBackground<int>(m_services.runInBackground,
                      [folder, bound, guard, logPath] {
                          const WavHeaderRepair::SweepTotals totals = WavHeaderRepair::repairAll(folder, bound, guard);
                          if (totals.repaired >= 1)
                              DiagnosticLog::write(WavHeaderRepair::repairLogLine(totals.repaired, totals.bytes), logPath);
                          return totals.repaired;
                      })
        .then(defaults, [defaults, startedAt](int) { defaults->setValue(sweptAtKey, UserDefaults::Value(startedAt)); });
}

void HistoryModel::togglePlay(const Entry& entry)
{
    // Pressing the row that is playing stops it. The empty check keeps an entry without an id from
    // matching the idle state.
    if (!m_playingID.isEmpty() && m_playingID == entry.id) {
        stopPlayback();
        return;
    }
    if (entry.audioPath.isEmpty())
        return;
    // Stored in the member only once the file is open. If opening fails while sound 4 plays, the
    // member stays at 4 and that sound's end is still recognised.
    const quint64 token = m_soundToken + 1;
    QPointer<HistoryModel> self(this);
    std::unique_ptr<AudioFilePlayer::Sound> sound = m_services.player->open(entry.audioPath, [self, token] {
        // The platform may report the end on any thread.
        if (!self)
            return;
        // Queued, so the end is handled on the model's thread and after the current call has
        // returned, even if it is reported from within play().
        QMetaObject::invokeMethod(
            self.data(),
            [self, token] {
                if (self)
                    self->soundFinished(token);
            },
            Qt::QueuedConnection);
    });
    if (!sound)
        return;
    // The old sound plays on until the new one is known to have opened.
    if (m_player)
        m_player->stop();
    m_soundToken = token;
    m_player = std::move(sound);
    setPlayingID(entry.id);
    m_player->play();
}

void HistoryModel::soundFinished(quint64 token)
{
    // A sound that was replaced by another one may still report its end; that
    // must not mark the new one as stopped.
    if (token != m_soundToken)
        return;
    // Runs from the event loop, so the sound is not destroyed inside its own callback.
    m_player.reset();
    setPlayingID(QString());
}

void HistoryModel::stopPlayback()
{
    if (m_player)
        m_player->stop();
    m_player.reset();
    // Makes a late end report from the stopped sound miss: after token 5 the member is 6, and the
    // next sound gets 7.
    ++m_soundToken;
    setPlayingID(QString());
}

void HistoryModel::copyText(const Entry& entry)
{
    if (!entry.text)
        return;
    m_services.pasteboard->setText(*entry.text);
    m_copyNote = kCopiedNote;
    Q_EMIT copyNoteChanged();
    m_copyNoteEnd = m_services.clock->schedule(kCopiedNoteFor, [this] {
        m_copyNote.reset();
        Q_EMIT copyNoteChanged();
    });
}

void HistoryModel::watchFolder()
{
    // A second call keeps the one watcher, so a change is not reported twice.
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &HistoryModel::folderChanged);
    followFolder();
}

void HistoryModel::followFolder()
{
    // On a fresh install the folder appears with the first dictation, maybe
    // with its parents: until then the nearest folder above it is watched.
    QString target = QDir::cleanPath(QFileInfo(m_services.folder).absoluteFilePath());
    // Climbs until a folder exists: for /a/b/c with only /a present, the target goes from /a/b/c
    // to /a/b to /a.
    while (!QFileInfo(target).isDir()) {
        const QString parent = QFileInfo(target).absolutePath();
        // The root is its own parent, so the climb would never end without this.
        if (parent == target)
            return;
        target = parent;
    }
    // QFileSystemWatcher drops a directory that was removed from disk, so the list can be empty
    // here and the target is then added afresh.
    const QStringList watched = m_watcher->directories();
    if (watched == QStringList{target})
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    m_watcher->addPath(target);
}

void HistoryModel::folderChanged(const QString& path)
{
    // Cleaned in the same way as the target in followFolder(), because the paths are compared as
    // plain strings.
    const QString folder = QDir::cleanPath(QFileInfo(m_services.folder).absoluteFilePath());
    const bool wasFolder = QDir::cleanPath(path) == folder;
    // The folder may have appeared (or gone: then its parent is followed).
    followFolder();
    // A file added, renamed into place (the history texts are written
    // atomically) or removed changes the folder; a load already running
    // takes one more after it. Above the folder, only its appearing counts.
    if (wasFolder || m_watcher->directories() == QStringList{folder})
        reload();
}

void HistoryModel::revealInFileManager(const Entry& entry)
{
    // Checked on disk now, as either file may have gone since the row was loaded. If both are
    // gone, nothing is opened and nothing is logged.
    QStringList existing;
    for (const QString& path : {entry.audioPath, entry.textPath})
        if (!path.isEmpty() && QFileInfo::exists(path))
            existing << path;
    if (!existing.isEmpty() && m_services.workspace && !m_services.workspace->revealFiles(existing))
        DiagnosticLog::write(QStringLiteral("履歴: ファイルマネージャーで表示できませんでした"));
}

void HistoryModel::openFolder()
{
    // Asked for first, since before the first dictation the folder may not exist.
    AppDataDirectory::ensure(m_services.folder);
    if (m_services.workspace && !m_services.workspace->openFolder(m_services.folder))
        DiagnosticLog::write(QStringLiteral("履歴: フォルダを開けませんでした"));
}

bool HistoryModel::isInUse(const QString& path, const std::optional<QDateTime>& modifiedAt) const
{
    // Without a recorder to ask, a file written a moment ago is taken to be
    // that recording.
    if (!m_services.recordingsInUse)
        return isRecentlyModified(modifiedAt, m_services.clock->now());
    return m_services.recordingsInUse->isInUse(path);
}

bool HistoryModel::isInUse(const Entry& entry) const
{
    if (entry.audioPath.isEmpty())
        return false;
    std::optional<QDateTime> modifiedAt;
    // The file time matters only when there is no recorder to ask, so the disk is read only then.
    // A recording that has vanished has no time and counts as not in use.
    if (!m_services.recordingsInUse) {
        const QFileInfo file(entry.audioPath);
        if (file.exists())
            modifiedAt = file.lastModified();
    }
    return isInUse(entry.audioPath, modifiedAt);
}

void HistoryModel::deleteEntry(const Entry& entry)
{
    // Unlinking the recording mid-dictation would lose what is being said,
    // or take it from the recogniser before the text is written.
    if (isInUse(entry))
        return;
    // Stopped before the unlink, so that no playing id is left pointing at a removed row.
    if (!m_playingID.isEmpty() && m_playingID == entry.id)
        stopPlayback();
    if (!entry.audioPath.isEmpty()) {
        ::unlink(QFile::encodeName(entry.audioPath).constData());
        HistoryFailureNote::remove(entry.audioPath);
        // The row may predate the text its recognition wrote since: left,
        // that text would come back as a row of its own.
        ::unlink(QFile::encodeName(HistoryText::sidecarPath(entry.audioPath)).constData());
    }
    if (!entry.textPath.isEmpty())
        ::unlink(QFile::encodeName(entry.textPath).constData());
    // Edited as a copy, so the list is replaced and signalled only if a row was really removed.
    QList<Entry> rest = m_entries;
    if (rest.removeIf([&entry](const Entry& e) { return e.id == entry.id; }) > 0)
        setEntries(std::move(rest));
    // A load under way may have read the files before they went; finishLoad() filters its answer
    // by this name.
    if (m_loadInFlight)
        m_deletedDuringLoad.insert(entry.baseName());
}

void HistoryModel::deleteAll()
{
    stopPlayback();
    const QString folder = m_services.folder;
    // Walks the folder rather than the rows, so files beyond the load limit go too. Files with
    // other extensions stay.
    if (const auto items = HistoryFolder::list(folder)) {
        for (const HistoryFolder::Item& item : *items) {
            if (item.lowerExtension != QStringLiteral("wav") && item.lowerExtension != QStringLiteral("txt")
                && item.lowerExtension != HistoryFailureNote::kExtension)
                continue;
            const QString path = HistoryFolder::filePath(folder, item.name);
            // The recordings still in use must survive.
            if (isInUse(path, item.modifiedAt))
                continue;
            ::unlink(QFile::encodeName(path).constData());
        }
    }
    // Recordings that were kept leave the list as well, until a later reload() reads them again.
    setEntries({});
    // A load begun before the deletion would otherwise put the removed rows back.
    discardPendingLoad();
}

void HistoryModel::setPlayingID(const QString& id)
{
    if (m_playingID == id)
        return;
    // Stored before the signal, so a listener that reads the property back gets the new value.
    m_playingID = id;
    Q_EMIT playingIDChanged();
}

void HistoryModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void HistoryModel::setHasLoadedOnce()
{
    // Goes from false to true once and is not reset here, which lets an empty history be told from
    // one not loaded yet.
    if (m_hasLoadedOnce)
        return;
    m_hasLoadedOnce = true;
    Q_EMIT hasLoadedOnceChanged();
}

void HistoryModel::setEntries(QList<Entry> entries)
{
    // Signals on every call, without comparing, so an equal list is announced too.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

} // namespace veskaro
