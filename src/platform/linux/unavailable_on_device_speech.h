// SPDX-License-Identifier: MIT
// The on-device recogniser on this desktop: there is no Japanese speech
// recogniser to run on the machine, so every locale is unsupported and the
// engine's preparation ends in its own "not supported" error. Nothing here
// pretends to recognise: an analyzer, should one be asked for, has no audio
// format and fails every step.
#pragma once

#include "platform/on_device_speech.h"

namespace veskaro {

class UnavailableOnDeviceSpeech final : public OnDeviceSpeech {
public:
    QCoro::Task<std::optional<QString>> supportedLocale(SpeechModuleKind kind, QString locale) override;
    QCoro::Task<AssetStatus> assetStatus(SpeechModule module) override;
    QCoro::Task<bool> reserve(QString locale) override;
    QCoro::Task<Expected<std::shared_ptr<AssetInstallation>, SpeechError>> assetInstallationRequest(
        SpeechModule module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(QList<SpeechModule> modules, AnalyzerOptions options) override;
    Expected<std::shared_ptr<SpeechAudioFile>, SpeechError> openAudioFile(const QString& path) override;
};

} // namespace veskaro
