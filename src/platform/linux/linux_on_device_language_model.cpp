// SPDX-License-Identifier: MIT
#include "platform/linux/linux_on_device_language_model.h"

namespace veskaro {

namespace {

// Never reached while the model reports itself unavailable; answers with the
// model's failure if a caller tries anyway.
class NoSession final : public OnDeviceLanguageModel::Session {
public:
    void prewarm() override {}
    QCoro::Task<Expected<QString, OnDeviceLanguageModel::ModelError>>
    respond(QString, OnDeviceLanguageModel::GenerationOptions) override
    {
        co_return unexpected(OnDeviceLanguageModel::ModelError{
            QStringLiteral("オンデバイス言語モデルが利用できません"),
            QStringLiteral("オンデバイス言語モデルなし")});
    }
};

} // namespace

std::shared_ptr<OnDeviceLanguageModel::Session> LinuxOnDeviceLanguageModel::makeSession(const QString&)
{
    return std::make_shared<NoSession>();
}

} // namespace veskaro
