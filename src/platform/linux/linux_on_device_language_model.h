// SPDX-License-Identifier: MIT
// Linux offers no on-device language model to applications: the layer says
// so through the model's own "unavailable for another reason" path, and the
// program formats nothing on the device.
#pragma once

#include "platform/on_device_language_model.h"

namespace veskaro {

class LinuxOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    std::optional<Unavailability> unavailability() const override { return Unavailability::Other; }
    std::shared_ptr<Session> makeSession(const QString& instructions) override;
};

} // namespace veskaro
