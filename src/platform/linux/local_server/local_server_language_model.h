// SPDX-License-Identifier: MIT
// The on-device language model on Linux: the user's own model server on
// this computer (Ollama, or a server with the OpenAI-compatible chat API such
// as llama.cpp's llama-server or LM Studio). The text never leaves the
// machine: the address must be a loopback one, the connection goes to the
// address it resolved to, never through a proxy, and redirects end it.
//
// Whether the server answers, in which dialect and with which models is asked
// in the background and kept for a short while; unavailability() only reads
// what was last learnt, and a chat that fails on the way updates it at once.
#pragma once

#include <memory>

#include "core/kit/clock.h"
#include "core/platform/on_device_language_model.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

class LocalServerLanguageModel final : public OnDeviceLanguageModel {
public:
    // The settings' keys and the address Ollama listens on out of the box.
    static inline const QString kAddressKey = QStringLiteral("localModelServerAddress");
    static inline const QString kModelKey = QStringLiteral("localModelName");
    static inline const QString kKindKey = QStringLiteral("localModelServerKind"); // "ollama", "openai" or absent
    static inline const QString kDefaultAddress = QStringLiteral("http://127.0.0.1:11434");

    // How long an answer about the server is trusted.
    static constexpr Clock::Duration kAvailableFor = std::chrono::seconds(60);
    static constexpr Clock::Duration kUnavailableFor = std::chrono::seconds(10);

    LocalServerLanguageModel(UserDefaults& defaults, Clock& clock);
    ~LocalServerLanguageModel() override;

    std::optional<Unavailability> unavailability() const override;
    std::shared_ptr<Session> makeSession(const QString& instructions) override;
    ServerState serverState() const override;
    Settings settings() const override;
    void setSettings(const Settings& settings) override;
    void refreshAvailability() override;
    std::unique_ptr<Subscription> onStateChanged(std::function<void()> callback) override;

    // The log's line when the server's state changes: "ローカル言語モデルが使えるようになった（Ollama・gemma3）",
    // "ローカル言語モデルが使えなくなった（サーバーが応答しない）".
    [[nodiscard]] static QString changeLogLine(std::optional<Unavailability> reason, const QString& kind,
                                               const QString& model);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace veskaro
