// SPDX-License-Identifier: MIT
#include "app/speech_models/speech_model_manager.h"

#include <algorithm>
#include <tuple>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "app/settings/app_settings.h"
#include "core/kit/clock.h"
#include "core/recognition/models/speech_model_catalogue.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/recognition/models/whisper_model_file.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

using State = SpeechModelRow::State;
using Cause = SpeechModelInstallError::Cause;

namespace {

QString timeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("残り約 %1 秒").arg(seconds);
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("残り約 %1 分").arg(minutes);
    return QStringLiteral("残り約 %1 時間 %2 分").arg(minutes / 60).arg(minutes % 60);
}

QString speedText(double bytesPerSecond)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    if (bytesPerSecond >= kMiB)
        return QString::number(bytesPerSecond / kMiB, 'f', 1) + QStringLiteral(" MB/秒");
    return QString::number(qint64(bytesPerSecond / 1024.0 + 0.5)) + QStringLiteral(" KB/秒");
}

} // namespace

SpeechModelManager::SpeechModelManager(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_folder(m_services.folder.isEmpty() ? SpeechModelFolder::path() : m_services.folder),
      m_host(m_services.host.isEmpty() ? SpeechModelCatalogue::defaultHost() : m_services.host),
      m_catalogue(m_services.catalogue.isEmpty() ? SpeechModelCatalogue::entries() : m_services.catalogue)
{
    // Only the listing here: loading files to test them waits until a
    // window shows the models (refresh()), so the start stays light.
    scanFolder();
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SpeechModelManager::folderChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SpeechModelManager::folderChanged);
    watchFolder();
}

void SpeechModelManager::watchFolder()
{
    // The folder itself for files put in or taken out; its parent for the
    // folder being made, removed or given other permissions (a folder that
    // cannot be read cannot be watched itself). A watch goes with its
    // folder, so both are asked for again after every change.
    const QString parent = QFileInfo(m_folder).absolutePath();
    QStringList wanted;
    for (const QString& path : {m_folder, parent})
        if (QFileInfo(path).isDir() && !m_watcher->directories().contains(path))
            wanted.append(path);
    // And each file that keeps still: the folder's watch hears of a file
    // when it is made, not while it is written to, so a copy that stalls
    // long enough to be tested and then goes on is heard of here. A growing
    // file is looked at on the clock instead, not at each of its writes;
    // with no clock to wait on, nothing is watched for its writes.
    const QDir dir(m_folder);
    const QStringList watchedFiles = m_watcher->files();
    QStringList gone;
    for (const QString& path : watchedFiles) {
        const auto found = m_found.find(QFileInfo(path).fileName());
        if (found == m_found.end() || found->second.growing)
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList newFiles;
    for (const auto& [name, file] : m_found)
        if (m_services.clock && !file.growing && !watchedFiles.contains(dir.filePath(name)))
            newFiles.append(dir.filePath(name));
    wanted += newFiles;
    if (!wanted.isEmpty())
        m_watcher->addPaths(wanted);
    // A write between the last look and the watch taking hold is heard of
    // by no one: look once more at the files just watched.
    for (const QString& path : newFiles) {
        const QFileInfo info(path);
        const FoundFile& file = m_found.at(info.fileName());
        if (info.size() != file.size || info.lastModified() != file.modified) {
            folderChanged();
            break;
        }
    }
}

void SpeechModelManager::folderChanged()
{
    if (m_rescanQueued)
        return;
    m_rescanQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rescanQueued = false;
            // A file being added lands here as it ends: it is tested once,
            // by its own installation, and the folder looked at after it.
            if (isBusy()) {
                m_rescanWhenIdle = true;
                return;
            }
            watchFolder();
            const SpeechModelFolder::Access before = m_access;
            const auto listed = [this] {
                std::map<QString, std::tuple<qint64, QDateTime, QDateTime>> files;
                for (const auto& [name, file] : m_found)
                    files[name] = {file.size, file.modified, file.changed};
                return files;
            };
            const auto known = listed();
            const QStringList installed = installedNames();
            // A file being copied in shows here as it starts: it is tested
            // once it has stopped changing, not while it is still cut short.
            markGrowing(scanFolder());
            // Files of other kinds come and go beside it (the parent holds
            // the program's data): only a change here is worth a look.
            if (listed() != known || !(m_access == before))
                settleScan(installed);
        },
        Qt::QueuedConnection);
}

void SpeechModelManager::markGrowing(const QStringList& changed)
{
    if (!m_services.clock)
        return; // nothing to time the wait with: tested at once, as before
    bool waiting = false;
    for (const QString& name : changed) {
        const auto it = m_found.find(name);
        if (it != m_found.end() && it->second.state == State::Checking) {
            it->second.growing = true;
            waiting = true;
        }
    }
    // The watch hears of a file when it is made, not while it is written
    // to: the growing files are looked at again until they keep still.
    if (waiting)
        m_growingLook = m_services.clock->schedule(kSettleTime, [this] { lookAtGrowingFiles(); });
}

void SpeechModelManager::lookAtGrowingFiles()
{
    if (isBusy()) {
        // A file being added is tested by its own installation; the rest wait.
        m_growingLook = m_services.clock->schedule(kSettleTime, [this] { lookAtGrowingFiles(); });
        return;
    }
    const QStringList installed = installedNames();
    const QStringList changed = scanFolder();
    // Unchanged since the last look: the copy has ended.
    for (auto& [name, file] : m_found)
        if (file.growing && !changed.contains(name))
            file.growing = false;
    markGrowing(changed);
    settleScan(installed);
}

SpeechModelManager::~SpeechModelManager() = default;

std::optional<SpeechModelEntry> SpeechModelManager::catalogued(const QString& fileName) const
{
    for (const SpeechModelEntry& entry : m_catalogue)
        if (entry.fileName == fileName)
            return entry;
    return std::nullopt;
}

SpeechModelManager::FoundFile SpeechModelManager::foundFile(const QString& path, State state)
{
    const QFileInfo info(path);
    return FoundFile{.size = info.size(),
                     .modified = info.lastModified(),
                     .changed = info.metadataChangeTime(),
                     .state = state,
                     .shape = WhisperModelFile::shapeText(path)};
}

QStringList SpeechModelManager::scanFolder()
{
    m_access = SpeechModelFolder::access(m_folder);
    std::map<QString, FoundFile> found;
    QStringList changed;
    const QDir dir(m_folder);
    for (const QString& name : SpeechModelFolder::installedFiles(m_folder)) {
        const QFileInfo info(dir.filePath(name));
        const auto known = m_found.find(name);
        if (known != m_found.end() && known->second.size == info.size() && known->second.modified == info.lastModified()
            && known->second.changed == info.metadataChangeTime()) {
            found.emplace(name, known->second);
            continue;
        }
        // Its watch may hold the file that was there before: taken again.
        if (m_watcher && m_watcher->files().contains(info.filePath()))
            m_watcher->removePath(info.filePath());
        FoundFile file = foundFile(info.filePath(), State::Checking);
        if (const auto entry = catalogued(name); entry && entry->sizeBytes == file.size)
            file.state = State::Installed; // verified when it was downloaded
        found.emplace(name, std::move(file));
        changed.append(name);
    }
    m_found = std::move(found);
    return changed;
}

QStringList SpeechModelManager::installedNames() const
{
    QStringList names;
    for (const auto& [name, file] : m_found)
        if (file.state == State::Installed)
            names.append(name);
    return names;
}

void SpeechModelManager::refresh()
{
    const QStringList before = installedNames();
    std::map<QString, bool> known;
    for (const auto& [name, file] : m_found)
        known[name] = true;
    const QStringList changed = scanFolder();
    // A file first seen now is tested at once; one that changed since the
    // last look (or was already waiting) is still being written.
    QStringList growing;
    for (const QString& name : changed)
        if (known.count(name))
            growing.append(name);
    markGrowing(growing);
    settleScan(before);
    // One more look shows whether what was tested was still being copied.
    if (!changed.isEmpty() && m_services.clock)
        m_growingLook = m_services.clock->schedule(kSettleTime, [this] { lookAtGrowingFiles(); });
}

void SpeechModelManager::settleScan(const QStringList& before)
{
    ++m_scanGeneration;
    for (const auto& [name, file] : m_found)
        if (file.state == State::Checking && !file.growing)
            testFoundFile(name);
    watchFolder();
    Q_EMIT changed();
    if (before != installedNames())
        Q_EMIT installedModelsChanged();
}

void SpeechModelManager::testFoundFile(const QString& fileName)
{
    const QString path = QDir(m_folder).filePath(fileName);
    const int generation = m_scanGeneration;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fileName, generation] {
        watcher->deleteLater();
        const auto it = m_found.find(fileName);
        if (generation != m_scanGeneration || it == m_found.end() || it->second.state != State::Checking)
            return;
        const std::optional<QString> reason = watcher->result();
        it->second.state = reason ? State::Unusable : State::Installed;
        if (reason)
            it->second.error =
                SpeechModelInstallError{.cause = Cause::DoesNotLoad, .fileName = fileName, .detail = *reason}.description();
        if (reason)
            DiagnosticLog::write(QStringLiteral("音声モデルのフォルダーの「%1」は使えない: %2").arg(fileName, *reason));
        Q_EMIT changed();
        if (!reason)
            Q_EMIT installedModelsChanged();
    });
    watcher->setFuture(QtConcurrent::run([loadTest = m_services.loadTest, path]() -> std::optional<QString> {
        if (auto problem = SpeechModelInstaller::headerProblem(path))
            return problem;
        return loadTest ? loadTest(path) : std::nullopt;
    }));
}

QList<SpeechModelRow> SpeechModelManager::rows() const
{
    QList<SpeechModelRow> list;
    const std::optional<QString> chosen = chosenFile();
    const auto fill = [&](SpeechModelRow& row) {
        if (m_download && m_download->entry().fileName == row.fileName) {
            row.state = State::Downloading;
            row.progress = m_download->progress();
        } else if (const auto found = m_found.find(row.fileName); found != m_found.end()) {
            // The file holds what its header says, whatever its name: the
            // catalogue's name and recommendation only for the catalogue's
            // own bytes (its size, checked with its SHA-1 when downloaded).
            if (row.catalogued && found->second.size != row.sizeBytes) {
                row.name = row.fileName;
                row.summary.clear();
                row.recommended = false;
            }
            row.state = found->second.state;
            row.sizeBytes = found->second.size;
            row.shape = found->second.shape;
            row.growing = found->second.growing;
            if (found->second.error)
                row.error = found->second.error;
        } else {
            row.state = State::Available;
            row.partialBytes = SpeechModelInstaller::partialSize(m_folder, row.fileName);
        }
        if (const auto error = m_errors.find(row.fileName); error != m_errors.end())
            row.error = error->second;
        row.chosen = row.state == State::Installed && chosen == row.fileName;
    };
    bool first = true;
    for (const SpeechModelEntry& entry : m_catalogue) {
        SpeechModelRow row{.fileName = entry.fileName,
                           .name = entry.name,
                           .summary = entry.summary,
                           .sizeBytes = entry.sizeBytes,
                           .catalogued = true,
                           .recommended = first};
        first = false;
        fill(row);
        list.append(row);
    }
    for (const auto& [name, file] : m_found) {
        if (catalogued(name))
            continue;
        SpeechModelRow row{.fileName = name, .name = name, .sizeBytes = file.size};
        fill(row);
        list.append(row);
    }
    return list;
}

std::optional<SpeechModelRow> SpeechModelManager::row(const QString& fileName) const
{
    for (const SpeechModelRow& row : rows())
        if (row.fileName == fileName)
            return row;
    return std::nullopt;
}

bool SpeechModelManager::hasUsableModel() const
{
    return std::any_of(m_found.begin(), m_found.end(),
                       [](const auto& found) { return found.second.state == State::Installed; });
}

std::optional<QString> SpeechModelManager::chosenFile() const
{
    const QString stored = m_services.settings ? m_services.settings->onDeviceModel() : QString();
    QStringList preference;
    for (const SpeechModelEntry& entry : m_catalogue)
        preference.append(entry.fileName);
    const auto path = SpeechModelFolder::chosenModelPath(m_folder, stored, preference);
    if (!path)
        return std::nullopt;
    return QFileInfo(*path).fileName();
}

std::optional<QString> SpeechModelManager::downloadingFile() const
{
    return m_download ? std::optional<QString>(m_download->entry().fileName) : std::nullopt;
}

bool SpeechModelManager::isBusy() const { return m_download || m_importing; }

void SpeechModelManager::download(const QString& fileName)
{
    const auto entry = catalogued(fileName);
    if (!m_services.network && m_services.networkOnFirstUse)
        m_services.network = m_services.networkOnFirstUse();
    if (!entry || isBusy() || !m_services.network || !m_services.clock)
        return;
    m_errors.erase(fileName);
    SpeechModelDownload::Services services{.network = m_services.network,
                                           .clock = m_services.clock,
                                           .loadTest = m_services.loadTest,
                                           .freeSpace = m_services.freeSpace,
                                           .physicalMemory = m_services.physicalMemory};
    m_download = std::make_unique<SpeechModelDownload>(
        std::move(services), SpeechModelCatalogue::downloadAddress(m_host, fileName), m_folder, *entry);
    connect(m_download.get(), &SpeechModelDownload::progressed, this, &SpeechModelManager::changed);
    connect(m_download.get(), &SpeechModelDownload::finished, this, &SpeechModelManager::downloadFinished);
    m_download->start();
    Q_EMIT changed();
}

void SpeechModelManager::downloadFinished(const SpeechModelDownloadResult& result)
{
    if (!m_download)
        return;
    const QString fileName = m_download->entry().fileName;
    // Still inside the download's own signal: it goes once that returns.
    m_download.release()->deleteLater();
    if (result.installedPath) {
        // A file that took the name during the download keeps it; the model
        // is then beside it, under a name of its own.
        const QString name = QFileInfo(*result.installedPath).fileName();
        DiagnosticLog::write(QStringLiteral("音声モデル「%1」をダウンロードした").arg(name));
        m_found[name] = foundFile(*result.installedPath, State::Installed);
        forgetFailures();
        if (name != fileName)
            m_importNote = QStringLiteral("同じ名前のファイルがフォルダーに置かれたため、「%1」として追加しました").arg(name);
        adopt(name);
        Q_EMIT changed();
        Q_EMIT installedModelsChanged();
        lookAgainIfChanged();
        return;
    }
    if (result.error && result.error->cause != Cause::Cancelled)
        m_errors[fileName] = result.error->description();
    DiagnosticLog::write(result.error && result.error->cause != Cause::Cancelled
                             ? QStringLiteral("音声モデル「%1」をダウンロードできなかった: %2").arg(fileName, result.error->description())
                             : QStringLiteral("音声モデル「%1」のダウンロードを取り消した").arg(fileName));
    Q_EMIT changed();
    lookAgainIfChanged();
}

void SpeechModelManager::lookAgainIfChanged()
{
    if (!m_rescanWhenIdle || isBusy())
        return;
    m_rescanWhenIdle = false;
    folderChanged();
}

void SpeechModelManager::adopt(const QString& fileName)
{
    if (!m_services.settings)
        return;
    // A model in use stays in use; one not yet tested counts as in use, as
    // the recogniser may be loading it. Only a missing or unusable choice
    // gives way, so that the file just added is what the recogniser loads.
    const std::optional<QString> chosen = chosenFile();
    if (chosen && *chosen != fileName) {
        const auto found = m_found.find(*chosen);
        if (found != m_found.end() && found->second.state != State::Unusable)
            return;
    }
    m_services.settings->setOnDeviceModel(fileName);
}

void SpeechModelManager::forgetFailures()
{
    // A model arrived: the failures of earlier tries no longer stand in the way.
    m_errors.clear();
    m_importError.reset();
}

void SpeechModelManager::cancelDownload()
{
    if (m_download)
        m_download->cancel();
}

void SpeechModelManager::remove(const QString& fileName)
{
    if (m_download && m_download->entry().fileName == fileName) {
        m_download->cancel();
        return;
    }
    const auto removed = SpeechModelInstaller::remove(m_folder, fileName);
    m_errors.erase(fileName);
    if (!removed)
        m_errors[fileName] = removed.error().description();
    m_found.erase(fileName);
    if (m_services.settings && m_services.settings->onDeviceModel() == fileName)
        m_services.settings->setOnDeviceModel(QString());
    Q_EMIT changed();
    Q_EMIT installedModelsChanged();
}

void SpeechModelManager::choose(const QString& fileName)
{
    const auto found = m_found.find(fileName);
    if (found == m_found.end() || found->second.state != State::Installed || !m_services.settings)
        return;
    m_services.settings->setOnDeviceModel(fileName);
    Q_EMIT changed();
    Q_EMIT installedModelsChanged();
}

void SpeechModelManager::importFile(const QString& path)
{
    if (isBusy())
        return;
    m_importing = true;
    m_importError.reset();
    m_importNote.reset();
    Q_EMIT changed();
    auto* watcher = new QFutureWatcher<Expected<QString, SpeechModelInstallError>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        m_importing = false;
        const auto imported = watcher->result();
        if (!imported) {
            m_importError = imported.error().description();
            DiagnosticLog::write(QStringLiteral("音声モデルをファイルから加えなかった: ") + *m_importError);
            Q_EMIT changed();
            lookAgainIfChanged();
            return;
        }
        const QString name = QFileInfo(imported.value()).fileName();
        DiagnosticLog::write(QStringLiteral("音声モデル「%1」をファイルから加えた").arg(name));
        m_found[name] = foundFile(imported.value(), State::Installed);
        forgetFailures();
        if (name != SpeechModelInstaller::importedName(path))
            m_importNote = QStringLiteral("同じ名前のモデルと区別するため、「%1」として追加しました").arg(name);
        adopt(name);
        Q_EMIT changed();
        Q_EMIT installedModelsChanged();
        lookAgainIfChanged();
    });
    watcher->setFuture(QtConcurrent::run([path, folder = m_folder, catalogue = m_catalogue,
                                          loadTest = m_services.loadTest, freeSpace = m_services.freeSpace] {
        return SpeechModelInstaller::importFile(path, folder, catalogue, loadTest, freeSpace);
    }));
}

// --- Texts ---

QString SpeechModelManager::downloadLabel(const SpeechModelRow& row)
{
    const QString verb = row.error ? QStringLiteral("再試行") : QStringLiteral("ダウンロード");
    if (row.partialBytes > 0 && row.partialBytes < row.sizeBytes)
        return (row.error ? QStringLiteral("続きから再試行（あと %1）") : QStringLiteral("続きからダウンロード（あと %1）"))
            .arg(formatModelBytes(row.sizeBytes - row.partialBytes));
    return verb + QStringLiteral("（%1）").arg(formatModelBytes(row.sizeBytes));
}

std::optional<QString> SpeechModelManager::failureText(const SpeechModelRow& row)
{
    if (row.state != State::Available || !row.error)
        return std::nullopt;
    return QStringLiteral("⚠ ダウンロードできませんでした: ") + *row.error;
}

QString SpeechModelManager::progressText(const SpeechModelDownloadProgress& progress)
{
    if (progress.verifying)
        return QStringLiteral("ファイルを確かめています…");
    QString text = formatModelBytes(progress.receivedBytes) + QStringLiteral(" / ") + formatModelBytes(progress.totalBytes);
    if (progress.bytesPerSecond && progress.secondsLeft)
        text += QStringLiteral("（%1、%2）").arg(speedText(*progress.bytesPerSecond), timeLeftText(*progress.secondsLeft));
    return text;
}

QString SpeechModelManager::removeQuestion(const SpeechModelRow& row)
{
    const QString question = QStringLiteral("「%1」をこの PC から削除しますか？ ").arg(row.fileName);
    if (row.catalogued)
        return question + QStringLiteral("もう一度使うには、ダウンロードし直します。");
    // Added from a file or put into the folder by hand: nothing to download.
    return question + QStringLiteral("もう一度使うには、元のファイルを「ファイルから追加…」で選び直します。");
}

QString SpeechModelManager::statusText(const SpeechModelRow& row)
{
    switch (row.state) {
    case State::Downloading:
        return kDownloadingText + QLatin1Char(' ') + (row.progress ? progressText(*row.progress) : QString());
    case State::Checking:
        if (row.growing)
            return QStringLiteral("確認中・ファイルが書き終わるのを待っています…");
        return QStringLiteral("読み込めるか確かめています…");
    case State::Unusable:
        return row.error.value_or(QStringLiteral("音声モデルとして読み込めません"));
    case State::Installed: {
        QString text = row.chosen ? QStringLiteral("使用中") : QStringLiteral("インストール済み");
        if (row.shape)
            text += QStringLiteral("・") + *row.shape;
        if (row.error)
            text += QStringLiteral("・") + *row.error;
        return text;
    }
    case State::Available:
        break;
    }
    if (row.partialBytes > 0)
        return QStringLiteral("途中まで（%1 / %2）").arg(formatModelBytes(row.partialBytes), formatModelBytes(row.sizeBytes));
    return row.summary;
}

} // namespace veskaro
