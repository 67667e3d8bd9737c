// SPDX-License-Identifier: MIT
// The on-device recogniser's models as the user manages them: the catalogue
// of downloadable models with their sizes, the files in the models folder
// (downloaded, added from a file, or put there by hand), the one download
// that may run, and the choice of the model to use. Downloads start only
// when the user asks, after the size has been shown. A file that is not in
// the catalogue is offered only once the recogniser's load test passed.
// The folder is watched: a file put there, removed or made readable by hand
// shows at once, and so does a folder whose permissions were mended; a file
// still being written there (a copy under way) is tested once it has stopped
// changing, and looked at again whenever it changes after that (a copy from
// a slow disk that stalled, then went on). A model added or downloaded never takes the place of the one in
// use, nor the file of another model: the user chooses it, and a row says
// what its file holds as read from the file's header. The settings' Recognition page and the first-run checklist
// show it; main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "core/recognition/models/speech_model_download.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/recognition/models/speech_model_installer.h"

class QFileSystemWatcher;
class QNetworkAccessManager;

namespace veskaro {

class Clock;
class AppSettings;
class ScheduledCall;

struct SpeechModelRow {
    enum class State {
        Available,   // in the catalogue, not in the folder
        Downloading, // the running download (progress below)
        Checking,    // a file found in the folder, its load test running
        Installed,
        Unusable,    // a file found in the folder that does not load
    };
    QString fileName{};
    QString name{};    // the catalogue's name, else the file name
    QString summary{}; // the catalogue's line; empty for other files
    // What the file's header says it is ("small 相当・多言語・F16"); none
    // before the file is in the folder or when the header cannot be read.
    std::optional<QString> shape{};
    qint64 sizeBytes = 0;
    bool catalogued = false;  // offered for download under this file name
    bool recommended = false; // the first of the catalogue, while the file is the catalogue's
    State state = State::Available;
    bool chosen = false;      // the file the recogniser loads
    bool growing = false;     // Checking ("確認中"): still being written, tested once it stops changing
    qint64 partialBytes = 0;  // a download that stopped part-way, to resume
    std::optional<SpeechModelDownloadProgress> progress{};
    std::optional<QString> error{}; // the last failure for this model
};

class SpeechModelManager final : public QObject {
    Q_OBJECT
public:
    struct Services {
        QNetworkAccessManager* network = nullptr;
        // Asked for with the first download when no manager is given.
        std::function<QNetworkAccessManager*()> networkOnFirstUse{};
        Clock* clock = nullptr;
        AppSettings* settings = nullptr; // where the chosen model is kept
        QString folder{};          // SpeechModelFolder::path() when empty
        QUrl host{};               // the catalogue's host when empty
        SpeechModelInstaller::LoadTest loadTest{};   // none: every file loads
        SpeechModelInstaller::FreeSpace freeSpace{}; // none: the system's
        std::function<qint64()> physicalMemory{};    // none: the system's
        // The models offered for download; SpeechModelCatalogue::entries() when empty.
        QList<SpeechModelEntry> catalogue{};
    };

    explicit SpeechModelManager(Services services, QObject* parent = nullptr);
    ~SpeechModelManager() override;

    [[nodiscard]] const QString& folder() const { return m_folder; }
    // The model offered first: the catalogue's most recommended.
    [[nodiscard]] const SpeechModelEntry& recommended() const { return m_catalogue.front(); }
    // The catalogue's models, then every other file in the folder.
    [[nodiscard]] QList<SpeechModelRow> rows() const;
    [[nodiscard]] std::optional<SpeechModelRow> row(const QString& fileName) const;
    // A model is in the folder for the recogniser to load.
    [[nodiscard]] bool hasUsableModel() const;
    [[nodiscard]] std::optional<QString> chosenFile() const;
    [[nodiscard]] std::optional<QString> downloadingFile() const;
    // A download or a file being added: one at a time.
    [[nodiscard]] bool isBusy() const;
    // The failure of the last file the user chose to add.
    [[nodiscard]] const std::optional<QString>& importError() const { return m_importError; }
    // The name the last file added or downloaded got, when it could not keep its own.
    [[nodiscard]] const std::optional<QString>& importNote() const { return m_importNote; }
    // Whether the folder can be read and written, as of the last look.
    [[nodiscard]] const SpeechModelFolder::Access& folderAccess() const { return m_access; }

    // Looks at the folder again (files added or removed by hand).
    void refresh();
    void download(const QString& fileName);
    void cancelDownload();
    void remove(const QString& fileName);
    void choose(const QString& fileName);
    // Copies a file the user chose into the folder, once it loads.
    void importFile(const QString& path);

    // "ダウンロード（466 MB）", "続きからダウンロード（あと 120 MB）", and
    // "再試行（466 MB）" after a download failed.
    [[nodiscard]] static QString downloadLabel(const SpeechModelRow& row);
    // The row's state in one line: progress, installed, chosen, the model's description.
    [[nodiscard]] static QString statusText(const SpeechModelRow& row);
    // Why the last download of a model not in the folder failed, as a
    // warning of its own ("⚠ ダウンロードできませんでした: …"); nothing otherwise.
    [[nodiscard]] static std::optional<QString> failureText(const SpeechModelRow& row);
    [[nodiscard]] static QString progressText(const SpeechModelDownloadProgress& progress);
    // The question before a model is removed: how the user would get it back.
    [[nodiscard]] static QString removeQuestion(const SpeechModelRow& row);

    static inline const QString kDownloadingText = QStringLiteral("音声モデルをダウンロード中…");
    // How long a file found in the folder must keep its size and time before it is tested.
    static constexpr std::chrono::milliseconds kSettleTime{1000};

Q_SIGNALS:
    void changed();
    // The set of models the recogniser can load changed (installed, removed, chosen).
    void installedModelsChanged();

private:
    struct FoundFile {
        qint64 size = 0;
        QDateTime modified{};
        QDateTime changed{}; // its permissions too
        SpeechModelRow::State state = SpeechModelRow::State::Checking;
        std::optional<QString> error{};
        std::optional<QString> shape{};
        bool growing = false; // seen changing: tested once a look finds it still
    };
    [[nodiscard]] static FoundFile foundFile(const QString& path, SpeechModelRow::State state);
    // Lists the folder; gives the files new or changed since the last look.
    QStringList scanFolder();
    // After a scan: tests the files not yet tested (those seen changing once
    // they have stopped) and tells what changed since `installedBefore`.
    void settleScan(const QStringList& installedBefore);
    // Files seen changing (of `changed`, those not tested yet) wait for a
    // look kSettleTime later; at that look, the ones unchanged are tested.
    void markGrowing(const QStringList& changed);
    void lookAtGrowingFiles();
    [[nodiscard]] QStringList installedNames() const;
    void watchFolder();
    // The folder changed on disk: looked at again, once per burst of changes.
    void folderChanged();
    // The look the folder's changes asked for while a file was being added.
    void lookAgainIfChanged();
    // A model just added: used only when nothing usable is in use.
    void adopt(const QString& fileName);
    void testFoundFile(const QString& fileName);
    void downloadFinished(const SpeechModelDownloadResult& result);
    void forgetFailures();
    [[nodiscard]] std::optional<SpeechModelEntry> catalogued(const QString& fileName) const;

    Services m_services;
    QString m_folder;
    QUrl m_host;
    QList<SpeechModelEntry> m_catalogue;
    std::map<QString, FoundFile> m_found; // files in the folder, by name
    std::unique_ptr<SpeechModelDownload> m_download;
    std::map<QString, QString> m_errors; // last failure per file name
    bool m_importing = false;
    std::optional<QString> m_importError;
    std::optional<QString> m_importNote;
    std::unique_ptr<ScheduledCall> m_growingLook;
    int m_scanGeneration = 0;
    SpeechModelFolder::Access m_access;
    QFileSystemWatcher* m_watcher = nullptr;
    bool m_rescanQueued = false;
    bool m_rescanWhenIdle = false;
};

} // namespace veskaro
