// SPDX-License-Identifier: MIT
// The settings a controller is handed, made as the composition root makes
// them: loaded from the store, clock and services the test put in the
// controller's services, accepting the recognisers registered there (hand
// the recognisers first). Declared before the controller, so that they
// outlive it.
#pragma once

#include <memory>

#include "app/controller/controller_services.h"
#include "app/settings/app_settings.h"
#include "core/recognition/common/engine_registry.h"

namespace veskaro::testing {

struct ProgramSettings {
    // Loads them anew (a controller made again reads the store again).
    void handTo(ControllerServices& s, LoginItem* loginItem = nullptr)
    {
        settings = std::make_unique<AppSettings>(AppSettings::Services{
            .defaults = s.defaults,
            .clock = s.clock,
            .loginItem = loginItem,
            .inputDevices = s.inputDevices,
            .customModeStore = s.customModeStore,
            .cloudSync = s.cloudSync,
            .recognisers = s.recognisers ? s.recognisers->kinds() : QList<EngineKind>{}});
        s.settings = settings.get();
    }

    std::unique_ptr<AppSettings> settings;
};

} // namespace veskaro::testing
