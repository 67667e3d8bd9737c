// SPDX-License-Identifier: MIT
// The recognisers and formatters a controller is handed, as the program
// registers them: the on-device recogniser over the engine a test made and
// the cloud one with no client (its key's presence as the test says), no
// formatter. Declared before the controller, so that it outlives it.
#pragma once

#include <functional>
#include <memory>

#include "app/controller/controller_services.h"
#include "app/dictation/dictation_formatters.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/on_device/on_device_recogniser.h"

namespace veskaro::testing {

struct ProgramEngines {
    ProgramEngines(OnDeviceSpeechEngine* onDevice, std::function<bool()> cloudKeyPresent)
        : recognisers(std::make_unique<OnDeviceRecogniser>(onDevice))
    {
        recognisers.add(std::make_unique<ElevenLabsRecogniser>(nullptr, std::move(cloudKeyPresent)));
    }

    // Hands both to the services unless the test chose its own.
    void handTo(ControllerServices& s)
    {
        if (!s.recognisers)
            s.recognisers = &recognisers;
        if (!s.formatters)
            s.formatters = &formatters;
    }

    EngineRegistry recognisers;
    RealDictationFormatters formatters{nullptr, nullptr};
};

} // namespace veskaro::testing
