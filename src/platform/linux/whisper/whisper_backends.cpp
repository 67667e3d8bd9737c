// SPDX-License-Identifier: MIT
#include "platform/linux/whisper/whisper_backends.h"

#include <mutex>

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "core/shell/diagnostic_log.h"

#include <ggml-backend.h>

namespace veskaro {

namespace {

const QString kCpuPrefix = QStringLiteral("libggml-cpu-");
const QString kGpuModule = QStringLiteral("libggml-vulkan.so");
const QString kProbeProgram = QStringLiteral("veskaro-gpu-probe");

QStringList cpuModules(const QString& folder)
{
    // Sorted by name, so that bestCpuModule settles equal scores the same way on every run.
    return QDir(folder).entryList({kCpuPrefix + QStringLiteral("*.so")}, QDir::Files, QDir::Name);
}

// What ggml's loader does to pick a variant, kept here so that the CPU
// alone is loaded: its own "load all" would start the Vulkan module too.
// Each module is opened, asked for its score (0: this CPU lacks what it
// needs) and closed again.
std::optional<QString> bestCpuModule(const QString& folder)
{
    std::optional<QString> best;
    int bestScore = 0;
    for (const QString& name : cpuModules(folder)) {
        // RTLD_NOW makes a module with unresolved symbols fail here, where it is skipped, and
        // RTLD_LOCAL keeps one variant's symbols from serving another's.
        void* handle = dlopen(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        using Score = int (*)();
        const auto score = reinterpret_cast<Score>(dlsym(handle, "ggml_backend_score"));
        // A module without the score function counts as 0, like one this CPU cannot run; neither
        // can beat the starting bestScore of 0. The call must come before dlclose, as the function
        // lives in the module.
        const int value = score ? score() : 0;
        dlclose(handle);
        if (value > bestScore) {
            bestScore = value;
            best = name;
        }
    }
    return best;
}

std::mutex g_mutex;
// Empty until the first attempt. A failure is stored as well, so later calls return the same error
// without trying again.
std::optional<Expected<QString, SpeechError>> g_cpu; // guarded by g_mutex
std::optional<bool> g_gpu;                           // guarded by g_mutex

SpeechError noModulesError()
{
    return SpeechError{QStringLiteral("端末内の音声認識に必要なファイルが見つかりません。Veskaro をインストールし直してください"),
                       QStringLiteral("プログラムの横に ggml の CPU モジュールがない")};
}

} // namespace

QString WhisperBackends::moduleFolder()
{
    // Resolving the link gives the real executable's folder, so a start through a symlink still
    // finds the modules.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString dir = QFileInfo(program).absolutePath();
    // The order matters: the first folder with a CPU module wins, and the GPU module and the probe
    // are then looked for in that folder alone.
    const QStringList candidates{dir + QStringLiteral("/../lib/veskaro"), dir + QStringLiteral("/../bin"), dir};
    for (const QString& candidate : candidates) {
        if (!cpuModules(candidate).isEmpty())
            return QDir(candidate).canonicalPath();
    }
    return {};
}

Expected<QString, SpeechError> WhisperBackends::loadCpu()
{
    // Held through the whole load: a second caller waits and gets the stored result. loadGpu takes
    // the same mutex, so the two never load modules at the same time.
    std::lock_guard lock(g_mutex);
    if (g_cpu)
        return *g_cpu;
    const QString folder = moduleFolder();
    const auto best = folder.isEmpty() ? std::nullopt : bestCpuModule(folder);
    if (!best) {
        g_cpu = unexpected(noModulesError());
        return *g_cpu;
    }
    // bestCpuModule closed the module after scoring it; this opens it again and registers it with
    // ggml.
    if (!ggml_backend_load(QFile::encodeName(folder + QLatin1Char('/') + *best).constData())) {
        g_cpu = unexpected(noModulesError());
        return *g_cpu;
    }
    // "libggml-cpu-haswell.so" loses its 12-character prefix and the 3 characters of ".so",
    // leaving "haswell".
    const QString variant = best->mid(kCpuPrefix.size()).chopped(3);
    DiagnosticLog::write(QStringLiteral("端末内認識: CPU は %1 の命令で計算します").arg(variant));
    g_cpu = variant;
    return *g_cpu;
}

bool WhisperBackends::loadGpu()
{
    std::lock_guard lock(g_mutex);
    if (g_gpu)
        return *g_gpu;
    const QString folder = moduleFolder();
    const QString module = folder + QLatin1Char('/') + kGpuModule;
    // The folder is checked first because an empty one would turn the path into
    // "/libggml-vulkan.so", at the root of the file system. A false result is kept for the life of
    // the process too.
    g_gpu = !folder.isEmpty() && QFileInfo::exists(module) &&
            ggml_backend_load(QFile::encodeName(module).constData()) != nullptr;
    return *g_gpu;
}

std::optional<int> WhisperBackends::gpuIndex(const QString& name)
{
    int index = 0;
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        const auto type = ggml_backend_dev_type(device);
        if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU)
            continue;
        // The probe prints this same description, so its names can be matched here. Of two GPUs
        // with equal names, the first is returned.
        if (QString::fromUtf8(ggml_backend_dev_description(device)) == name)
            return index;
        // Counts GPUs only: with the devices CPU, GPU A and GPU B, B gets 1 although its place in
        // ggml's list is 2.
        ++index;
    }
    return std::nullopt;
}

std::vector<SpeechGpu> WhisperBackends::parseProbe(const QByteArray& output)
{
    std::vector<SpeechGpu> gpus;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Skips lines without a tab and lines with nothing before it, the empty piece after the
        // last newline among them.
        if (tab <= 0)
            continue;
        const QByteArray kind = line.left(tab);
        const QString name = QString::fromUtf8(line.mid(tab + 1)).trimmed();
        if (name.isEmpty())
            continue;
        // A line of another kind is dropped, so stray output that happens to hold a tab adds no
        // GPU.
        if (kind == "discrete")
            gpus.push_back({name, SpeechGpu::Kind::Discrete});
        else if (kind == "integrated")
            gpus.push_back({name, SpeechGpu::Kind::Integrated});
    }
    return gpus;
}

std::vector<SpeechGpu> WhisperBackends::probeGpus(int timeoutMs)
{
    const QString folder = moduleFolder();
    const QString program = folder + QLatin1Char('/') + kProbeProgram;
    if (folder.isEmpty() || !QFileInfo(program).isExecutable() || !QFileInfo::exists(folder + QLatin1Char('/') + kGpuModule))
        return {};
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.setStandardErrorFile(QProcess::nullDevice());
    probe.start(program, {folder + QLatin1Char('/') + kGpuModule});
    // Also false when the probe could not be started, so that case ends here as well. After the
    // kill, the wait of up to a second lets the process be reaped before the QProcess is
    // destroyed.
    if (!probe.waitForFinished(timeoutMs)) {
        probe.kill();
        probe.waitForFinished(1000);
        DiagnosticLog::write(QStringLiteral("端末内認識: GPU の確認が終わらなかったため、CPU で認識します"));
        return {};
    }
    // The output is read only after a clean exit: GPUs printed before a crash on a later one are
    // not used. In the log, -1 stands for a crash, which has no exit code of its own.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        DiagnosticLog::write(QStringLiteral("端末内認識: GPU の確認が異常終了したため（終了コード %1）、CPU で認識します")
                                 .arg(probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1));
        return {};
    }
    return parseProbe(probe.readAllStandardOutput());
}

} // namespace veskaro
