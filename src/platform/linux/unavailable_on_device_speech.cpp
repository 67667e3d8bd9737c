// SPDX-License-Identifier: MIT
#include "platform/linux/unavailable_on_device_speech.h"

namespace veskaro {

namespace {

SpeechError unavailable()
{
    return SpeechError{QStringLiteral("この環境では端末内の音声認識を利用できません"),
                       QStringLiteral("no on-device recogniser on this system")};
}

class UnavailableAnalyzer final : public SpeechAnalyzer {
public:
    void setResultReceiver(int moduleIndex, std::shared_ptr<SpeechResultReceiver> receiver) override
    {
        m_receivers.emplace_back(moduleIndex, std::move(receiver));
    }
    QCoro::Task<std::optional<AudioFormat>> bestAvailableAudioFormat() override { co_return std::nullopt; }
    QCoro::Task<Expected<void, SpeechError>> prepareToAnalyze(std::optional<AudioFormat>) override
    {
        co_return unexpected(unavailable());
    }
    QCoro::Task<Expected<void, SpeechError>> setContextualStrings(QStringList) override
    {
        co_return unexpected(unavailable());
    }
    QCoro::Task<Expected<void, SpeechError>> start(std::shared_ptr<AnalyzerInputStream>) override
    {
        co_return unexpected(unavailable());
    }
    QCoro::Task<Expected<std::optional<double>, SpeechError>> analyzeSequence(std::shared_ptr<SpeechAudioFile>) override
    {
        co_return unexpected(unavailable());
    }
    QCoro::Task<Expected<void, SpeechError>> finalizeAndFinish(double) override
    {
        endResults();
        co_return unexpected(unavailable());
    }
    QCoro::Task<Expected<void, SpeechError>> finalizeAndFinishThroughEndOfInput() override
    {
        endResults();
        co_return unexpected(unavailable());
    }
    void cancelAndFinishNow() override { endResults(); }

private:
    // Whoever waits for results is released, once.
    void endResults()
    {
        auto receivers = std::move(m_receivers);
        m_receivers.clear();
        for (auto& [index, receiver] : receivers)
            receiver->end(std::nullopt);
    }
    std::vector<std::pair<int, std::shared_ptr<SpeechResultReceiver>>> m_receivers;
};

} // namespace

QCoro::Task<std::optional<QString>> UnavailableOnDeviceSpeech::supportedLocale(SpeechModuleKind, QString)
{
    co_return std::nullopt;
}

QCoro::Task<AssetStatus> UnavailableOnDeviceSpeech::assetStatus(SpeechModule)
{
    co_return AssetStatus::Unsupported;
}

QCoro::Task<bool> UnavailableOnDeviceSpeech::reserve(QString)
{
    co_return false;
}

QCoro::Task<Expected<std::shared_ptr<AssetInstallation>, SpeechError>>
UnavailableOnDeviceSpeech::assetInstallationRequest(SpeechModule)
{
    co_return unexpected(unavailable());
}

std::shared_ptr<SpeechAnalyzer> UnavailableOnDeviceSpeech::makeAnalyzer(QList<SpeechModule>, AnalyzerOptions)
{
    return std::make_shared<UnavailableAnalyzer>();
}

Expected<std::shared_ptr<SpeechAudioFile>, SpeechError> UnavailableOnDeviceSpeech::openAudioFile(const QString&)
{
    return unexpected(unavailable());
}

} // namespace veskaro
