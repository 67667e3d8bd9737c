// SPDX-License-Identifier: MIT
// The model behind the recording-history window: the newest recordings of
// the history folder with their texts and privacy badges, playback of one
// recording at a time, copying a text, deleting one recording or all of them,
// and the once-per-run repair of recordings cut short by a crash. Lives on the
// main thread; the folder scan, sidecar reads and the repair run in the
// background and report back only while the model still exists and the load
// is still current.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "core/history/history_privacy.h"
#include "core/platform/audio_file_player.h"

class QFileSystemWatcher;

namespace veskaro {

class Clock;
class ScheduledCall;
class HistoryRecognition;
class HistoryRepairSweep;
class Pasteboard;
class RecordingsInUse;
class UserDefaults;
class Workspace;

class HistoryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playingID READ playingID NOTIFY playingIDChanged)
    Q_PROPERTY(int reloadCount READ reloadCount NOTIFY reloadCountChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY hasLoadedOnceChanged)

public:
    // The recording and sidecar of one base name; either may be missing.
    struct RecordingGroup {
        QString wav;    // path, empty when absent
        QString txt;
        QDateTime date; // the later modification time of the two
        bool operator==(const RecordingGroup&) const = default;
    };

    // One row of the list.
    struct Entry {
        QString id;                 // the recording's path, else the sidecar's
        QDateTime date;
        std::optional<QString> text; // the final text, absent when blank or unreadable
        QString audioPath;          // empty when absent
        QString textPath;
        HistoryPrivacy privacy;     // unknown without a readable sidecar
        std::optional<QString> failure; // why a recording without text gave none, when known
        // The recogniser kept its text although its own check failed it
        // (which attempt and why): it may be worth recognising again.
        std::optional<QString> check;
        [[nodiscard]] QString baseName() const;
        bool operator==(const Entry&) const = default;
    };

    static constexpr int kLoadLimit = 200;
    // When the last repair sweep started (a date).
    static inline const QString sweptAtKey = QStringLiteral("wavHeaderRepairSweptAt");

    // Runs a job off the main thread (the thread pool by default; tests run
    // jobs when they choose).
    using BackgroundRunner = std::function<void(std::function<void()>)>;

    struct Services {
        QString folder;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Pasteboard* pasteboard = nullptr;
        AudioFilePlayer* player = nullptr;
        Workspace* workspace = nullptr;
        // The recordings a dictation is writing or still recognising, and the
        // one being recognised again; may be absent; must outlive every sweep.
        const RecordingsInUse* recordingsInUse = nullptr;
        BackgroundRunner runInBackground;          // empty: the global thread pool
        QString logPath;                           // empty: the diagnostic log
        HistoryRepairSweep* repairSweep = nullptr; // the run's one; absent: no sweep
        HistoryRecognition* recognition = nullptr; // absent: nothing is recognised again
    };

    explicit HistoryModel(Services services, QObject* parent = nullptr);
    ~HistoryModel() override;

    // The folder's recording groups, newest first. Any thread; also behind the
    // copy-latest command.
    [[nodiscard]] static std::vector<RecordingGroup> newestGroups(const QString& folder);

    [[nodiscard]] const QList<Entry>& entries() const { return m_entries; }
    [[nodiscard]] QString playingID() const { return m_playingID; }
    [[nodiscard]] int reloadCount() const { return m_reloadCount; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool hasLoadedOnce() const { return m_hasLoadedOnce; }

    // Starts the repair sweep unless this run has started it, then loads (or queues one more
    // load when one is running).
    void reload();
    void togglePlay(const Entry& entry);
    void stopPlayback();
    // Copies the entry's text and says so for a few seconds (copyNote).
    void copyText(const Entry& entry);
    static inline const QString kCopiedNote = QStringLiteral("テキストをクリップボードにコピーしました");
    static constexpr std::chrono::milliseconds kCopiedNoteFor{3000};
    [[nodiscard]] const std::optional<QString>& copyNote() const { return m_copyNote; }
    // Follows the folder while the model lives: a dictation finished, a
    // recording recognised again or a file removed by hand shows without 更新.
    void watchFolder();
    // Shows the entry's recording and text, those that exist, selected in the
    // file manager.
    void revealInFileManager(const Entry& entry);
    // Opens the history folder in the file manager, creating it when missing.
    void openFolder();
    // Removes the entry's recording and text; a recording still in use is
    // left alone, row and all.
    void deleteEntry(const Entry& entry);
    // The entry's recording is still in use by its dictation: being written
    // (the folder watch lists it as soon as it is created) or recognised,
    // until the dictation has written its text or ended; or recognised again
    // from here, until that has ended.
    [[nodiscard]] bool isInUse(const Entry& entry) const;
    // Recognises a failed recording again; its text goes to the clipboard
    // and the history, never into a field. Not a recording still in use.
    void recognizeAgain(const Entry& entry);
    // The recording being recognised again; empty when none.
    [[nodiscard]] QString recognizingPath() const;
    // How the last recognition again ended, for the window's bar.
    [[nodiscard]] std::optional<QString> recognitionOutcome() const;
    // Removes every recording and text of the folder, except the recordings
    // still in use.
    void deleteAll();
    // The last load applied listed an entry the list did not have before
    // (the window shows the newest row then, and keeps its place otherwise).
    [[nodiscard]] bool lastLoadBroughtNewEntries() const { return m_lastLoadBroughtNew; }

Q_SIGNALS:
    void entriesChanged();
    void playingIDChanged();
    void reloadCountChanged();
    void isLoadingChanged();
    void hasLoadedOnceChanged();
    void recognitionChanged();
    void copyNoteChanged();
    // A dictation's recording stopped or started being in use.
    void inUseChanged();

private:
    void startLoad();
    void finishLoad(quint64 generation, QList<Entry> loaded);
    void discardPendingLoad();
    void repairBrokenRecordingsOnce();
    void soundFinished(quint64 token);
    void setPlayingID(const QString& id);
    void setLoading(bool loading);
    void setHasLoadedOnce();
    void setEntries(QList<Entry> entries);
    [[nodiscard]] bool isInUse(const QString& path, const std::optional<QDateTime>& modifiedAt) const;
    // Follows the folder, or the nearest folder above it while it does not
    // exist yet.
    void followFolder();
    void folderChanged(const QString& path);

    Services m_services;
    QList<Entry> m_entries;
    QString m_playingID;
    int m_reloadCount = 0;
    bool m_isLoading = false;
    bool m_hasLoadedOnce = false;
    bool m_lastLoadBroughtNew = false;

    quint64 m_loadGeneration = 0;
    bool m_loadInFlight = false;
    bool m_reloadQueued = false;
    QSet<QString> m_deletedDuringLoad;
    std::unique_ptr<AudioFilePlayer::Sound> m_player;
    quint64 m_soundToken = 0; // tells the current sound's end from a replaced one's
    std::optional<QString> m_copyNote;
    std::unique_ptr<ScheduledCall> m_copyNoteEnd;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace veskaro
