// SPDX-License-Identifier: MIT
#include "platform/testing/fake_on_device_speech.h"

#include <QCoroFuture>

#include "core/recognition/analyzer_input_stream.h"

namespace veskaro {

namespace {

QString kindName(SpeechModuleKind kind)
{
    return kind == SpeechModuleKind::Speech ? QStringLiteral("speech") : QStringLiteral("dictation");
}

class FakeAudioFile final : public SpeechAudioFile {
public:
    explicit FakeAudioFile(QString path) : path(std::move(path)) {}
    QString path;
};

class FakeInstallation final : public AssetInstallation {
public:
    FakeInstallation(FakeOnDeviceSpeech* owner, SpeechModule module) : m_owner(owner), m_module(std::move(module)) {}
    QCoro::Task<Expected<void, SpeechError>> downloadAndInstall() override
    {
        m_owner->calls << QStringLiteral("download ") + kindName(m_module.kind) + QLatin1Char(' ') + m_module.locale;
        if (const auto it = m_owner->downloadErrors.find(m_module.kind); it != m_owner->downloadErrors.end())
            co_return unexpected(it->second);
        m_owner->installed.insert({m_module.kind, m_module.locale});
        co_return {};
    }

private:
    FakeOnDeviceSpeech* m_owner;
    SpeechModule m_module;
};

} // namespace

// --- FakeSpeechAnalyzer ---

FakeSpeechAnalyzer::FakeSpeechAnalyzer(FakeOnDeviceSpeech* owner, QList<SpeechModule> modules,
                                       AnalyzerOptions options, Script script)
    : modules(std::move(modules)), options(options), script(std::move(script)), m_owner(owner)
{
    m_cancelPromise.emplace();
    m_cancelPromise->start();
    m_cancelled = m_cancelPromise->future();
}

void FakeSpeechAnalyzer::setResultReceiver(int moduleIndex, std::shared_ptr<SpeechResultReceiver> receiver)
{
    m_receivers[moduleIndex] = std::move(receiver);
}

QCoro::Task<std::optional<AudioFormat>> FakeSpeechAnalyzer::bestAvailableAudioFormat()
{
    calls << QStringLiteral("bestAvailableAudioFormat");
    co_return script.bestFormat;
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::prepareToAnalyze(std::optional<AudioFormat> format)
{
    calls << QStringLiteral("prepareToAnalyze");
    preparedFormat = format;
    if (script.prepareError)
        co_return unexpected(*script.prepareError);
    co_return {};
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::setContextualStrings(QStringList general)
{
    calls << QStringLiteral("setContextualStrings");
    if (script.contextError)
        co_return unexpected(*script.contextError);
    contextualStrings = general;
    co_return {};
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::start(std::shared_ptr<AnalyzerInputStream> input)
{
    calls << QStringLiteral("start");
    if (script.startError)
        co_return unexpected(*script.startError);
    m_input = std::move(input);
    started = true;
    co_return {};
}

QCoro::Task<Expected<std::optional<double>, SpeechError>> FakeSpeechAnalyzer::analyzeSequence(
    std::shared_ptr<SpeechAudioFile> file)
{
    auto self = shared_from_this();
    calls << QStringLiteral("analyzeSequence");
    if (script.hangUntilCancelled) {
        co_await waitForCancel();
        co_return unexpected(SpeechError{QStringLiteral("取り消されました"), QStringLiteral("cancelled")});
    }
    if (script.analyzeError)
        co_return unexpected(*script.analyzeError);
    const auto fileScript = m_owner->fileScriptFor(*file);
    if (fileScript) {
        for (const auto& [text, isFinal] : fileScript->results)
            deliver(0, text, isFinal);
        co_return fileScript->lastSampleSeconds;
    }
    co_return std::optional<double>();
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::finalizeAndFinish(double throughSeconds)
{
    return finalize(QStringLiteral("finalizeAndFinish ") + QString::number(throughSeconds));
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::finalizeAndFinishThroughEndOfInput()
{
    return finalize(QStringLiteral("finalizeAndFinishThroughEndOfInput"));
}

QCoro::Task<Expected<void, SpeechError>> FakeSpeechAnalyzer::finalize(const QString& call)
{
    auto self = shared_from_this();
    calls << call;
    (void)takenInputs();
    if (script.hangUntilCancelled && !cancelled) {
        co_await waitForCancel();
        co_return unexpected(SpeechError{QStringLiteral("取り消されました"), QStringLiteral("cancelled")});
    }
    if (script.finalizeError)
        co_return unexpected(*script.finalizeError);
    for (const auto& [module, results] : script.resultsAtFinalize)
        for (const auto& [text, isFinal] : results)
            deliver(module, text, isFinal);
    endResults(script.resultsError);
    co_return {};
}

void FakeSpeechAnalyzer::cancelAndFinishNow()
{
    calls << QStringLiteral("cancelAndFinishNow");
    if (cancelled)
        return;
    cancelled = true;
    if (m_input)
        m_input->finish();
    endResults(std::nullopt);
    m_cancelPromise->finish();
}

QCoro::Task<void> FakeSpeechAnalyzer::waitForCancel()
{
    co_await m_cancelled;
}

void FakeSpeechAnalyzer::deliver(int moduleIndex, const QString& text, bool isFinal)
{
    if (m_ended)
        return;
    if (const auto it = m_receivers.find(moduleIndex); it != m_receivers.end())
        it->second->result(text, isFinal);
}

void FakeSpeechAnalyzer::endResults(std::optional<SpeechError> error)
{
    if (m_ended)
        return;
    m_ended = true;
    for (auto& [index, receiver] : m_receivers)
        receiver->end(error);
}

std::vector<PcmBuffer> FakeSpeechAnalyzer::takenInputs()
{
    if (m_input)
        while (auto b = m_input->next())
            m_taken.push_back(std::move(*b));
    return m_taken;
}

// --- FakeOnDeviceSpeech ---

QCoro::Task<std::optional<QString>> FakeOnDeviceSpeech::supportedLocale(SpeechModuleKind kind, QString locale)
{
    calls << QStringLiteral("supportedLocale ") + kindName(kind) + QLatin1Char(' ') + locale;
    const auto& table = kind == SpeechModuleKind::Speech ? speechLocales : dictationLocales;
    if (const auto it = table.find(locale); it != table.end())
        co_return it->second;
    co_return std::nullopt;
}

QCoro::Task<AssetStatus> FakeOnDeviceSpeech::assetStatus(SpeechModule module)
{
    calls << QStringLiteral("assetStatus ") + kindName(module.kind) + QLatin1Char(' ') + module.locale;
    co_return installed.count({module.kind, module.locale}) ? AssetStatus::Installed : AssetStatus::Supported;
}

QCoro::Task<bool> FakeOnDeviceSpeech::reserve(QString locale)
{
    calls << QStringLiteral("reserve ") + locale;
    co_return !reserveFails;
}

QCoro::Task<Expected<std::shared_ptr<AssetInstallation>, SpeechError>> FakeOnDeviceSpeech::assetInstallationRequest(
    SpeechModule module)
{
    calls << QStringLiteral("installationRequest ") + kindName(module.kind) + QLatin1Char(' ') + module.locale;
    if (const auto it = requestErrors.find(module.kind); it != requestErrors.end())
        co_return unexpected(it->second);
    if (noRequest.count(module.kind))
        co_return std::shared_ptr<AssetInstallation>();
    co_return std::shared_ptr<AssetInstallation>(std::make_shared<FakeInstallation>(this, module));
}

std::shared_ptr<SpeechAnalyzer> FakeOnDeviceSpeech::makeAnalyzer(QList<SpeechModule> modules, AnalyzerOptions options)
{
    QStringList names;
    for (const auto& m : modules)
        names << kindName(m.kind) + QLatin1Char(' ') + m.locale;
    calls << QStringLiteral("makeAnalyzer ") + names.join(QStringLiteral(", "));
    auto analyzer = std::make_shared<FakeSpeechAnalyzer>(this, std::move(modules), options, analyzerScript);
    analyzers.push_back(analyzer);
    return analyzer;
}

Expected<std::shared_ptr<SpeechAudioFile>, SpeechError> FakeOnDeviceSpeech::openAudioFile(const QString& path)
{
    calls << QStringLiteral("openAudioFile");
    if (!files.count(path))
        return unexpected(SpeechError{QStringLiteral("ファイルを開けませんでした"), QStringLiteral("not audio")});
    return std::shared_ptr<SpeechAudioFile>(std::make_shared<FakeAudioFile>(path));
}

std::optional<FakeOnDeviceSpeech::FileScript> FakeOnDeviceSpeech::fileScriptFor(const SpeechAudioFile& file) const
{
    const auto* fake = dynamic_cast<const FakeAudioFile*>(&file);
    if (!fake)
        return std::nullopt;
    const auto it = files.find(fake->path);
    return it == files.end() ? std::nullopt : std::optional<FileScript>(it->second);
}

} // namespace veskaro
