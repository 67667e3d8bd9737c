// SPDX-License-Identifier: MIT
// The Advanced page: the recognition and formatting engines, with the
// explanation or warning under each picker, and the two API key rows.
// Privacy mode locks both pickers (their stored choices are kept); the key
// rows tell the controller when a key came or went, so every view that
// depends on the keys follows at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "app/settings/api_key_row_model.h"
#include "app/settings/settings_keys.h"
#include "app/settings/settings_page_model.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/recognition/common/engine_kind.h"
#include "core/recognition/on_device/speech_device.h"

namespace veskaro {

class KeyRing;

class AdvancedSettingsModel : public SettingsPageModel {
    Q_OBJECT
public:
    struct Services {
        // Why the on-device language model cannot run now; nothing when it can.
        std::function<std::optional<QString>()> onDeviceUnavailableText;
        // Whether an Anthropic key is stored; the key ring when empty.
        std::function<bool()> claudeKeyPresent;
        // Whether an on-device speech model is installed; the controller's check when empty.
        std::function<bool()> speechModelInstalled;
        // The keys' store; none: every key row answers "not available".
        KeyRing* keyRing = nullptr;
        // Finds the GPUs the on-device recogniser can use and hands them to
        // the callback on the main thread; none: only 自動 and CPU are listed.
        std::function<void(std::function<void(std::vector<SpeechGpu>)>)> findSpeechGpus;
    };

    static inline const QString kKeysHint = QStringLiteral(
        "キーはこのパソコンのキーリング（Secret Service）にのみ保存されます。オンデバイスだけで使うなら登録は不要です。");

    AdvancedSettingsModel(AppController& controller, Services services, QObject* parent = nullptr);

    struct EngineChoice {
        EngineKind kind;
        QString label;
    };
    // The registered recognisers, the device's first.
    [[nodiscard]] QList<EngineChoice> engineChoices() const;
    [[nodiscard]] bool enginePickerEnabled() const;
    [[nodiscard]] std::optional<QString> engineHint() const;

    struct FormatterChoice {
        FormatterEngineKind kind;
        QString label;
        bool selectable = true;
    };
    [[nodiscard]] QList<FormatterChoice> formatterChoices() const;
    [[nodiscard]] bool formatterPickerEnabled() const;
    [[nodiscard]] std::optional<QString> formatterHint() const;

    // Decoding threads of the on-device recogniser ("onDeviceSpeech.threads");
    // 0 is automatic: the physical cores. Read at every recognition.
    static inline const QString kThreadsKey = SettingsKeys::recognitionThreads;
    struct ThreadChoice {
        int threads;
        QString label;
    };
    [[nodiscard]] static QList<ThreadChoice> threadChoices();
    [[nodiscard]] int recognitionThreads() const;
    void setRecognitionThreads(int threads);

    // The device the on-device recogniser computes on (SpeechDevices, stored
    // under "onDeviceSpeech.device"): "" for 自動, "cpu", or a GPU's name.
    struct DeviceChoice {
        QString value;
        QString label;
    };
    // 自動, CPU and each GPU found; a chosen GPU that is not found now stays
    // listed, marked, so that the choice still shows.
    [[nodiscard]] QList<DeviceChoice> deviceChoices() const;
    [[nodiscard]] QString recognitionDevice() const;
    void setRecognitionDevice(const QString& value);

    [[nodiscard]] ApiKeyRowModel& elevenLabsKey() const { return *m_elevenLabsKey; }
    [[nodiscard]] ApiKeyRowModel& anthropicKey() const { return *m_anthropicKey; }

    // The first cloud-recognition key was just saved while nothing can
    // recognise on the device: the page offers to switch the engine.
    static inline const QString kEngineSwitchOffer = QStringLiteral(
        "端末内の音声モデルがまだ入っていないため、このままでは声を文字にできません。"
        "登録したキーで、認識エンジンをクラウド（ElevenLabs）に切り替えますか？");
    [[nodiscard]] bool engineSwitchOffered() const;
    void acceptEngineSwitch();
    void declineEngineSwitch();

private:
    [[nodiscard]] std::optional<QString> onDeviceUnavailableText() const;
    [[nodiscard]] bool speechModelInstalled() const;
    void elevenLabsKeyChanged();

    Services m_services;
    std::unique_ptr<ApiKeyRowModel> m_elevenLabsKey;
    std::unique_ptr<ApiKeyRowModel> m_anthropicKey;
    bool m_elevenLabsKeyWasSaved = false;
    bool m_engineSwitchOffered = false;
    std::optional<std::vector<SpeechGpu>> m_gpus;
};

} // namespace veskaro
