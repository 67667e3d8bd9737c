// SPDX-License-Identifier: MIT
// A controller with only what every controller needs (settings, a virtual
// clock, the login item) and its files in a private folder: for models and
// windows that bind to its settings.
#pragma once

#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/controller/app_controller.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_login_item.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/program_engines.h"
#include "support/program_settings.h"

namespace veskaro::testing {

struct BareController {
    // `customise`: further services, set last (the composition root's own parts).
    explicit BareController(const std::function<void(ControllerServices&)>& customise = {})
    {
        ControllerServices s;
        s.defaults = &defaults;
        s.clock = &clock;
        s.userContent = &userContent;
        s.regexGuard = &regexGuard;
        s.runInBackground = [](std::function<void()> job) { job(); };
        s.teaserExecutor = [](auto op, auto done) { done(op()); };
        s.historyFolder = dir.path() + QStringLiteral("/history");
        s.dictionaryPath = dir.path() + QStringLiteral("/dictionary.json");
        s.snippetsPath = dir.path() + QStringLiteral("/snippets.json");
        // A speech model is installed: recognition on the device is ready.
        s.speechModelFolder = modelFolder();
        QDir().mkpath(modelFolder());
        QFile model(modelFolder() + QStringLiteral("/ggml-small.bin"));
        if (model.open(QIODevice::WriteOnly))
            model.write("lmgg");
        programEngines.handTo(s);
        programSettings.handTo(s, &loginItem);
        if (customise)
            customise(s);
        controller = std::make_unique<AppController>(std::move(s));
    }

    QString modelFolder() const { return dir.path() + QStringLiteral("/models"); }

    QTemporaryDir dir;
    bool elevenLabsKey = false; // whether the key ring holds the ElevenLabs key
    FakeUserDefaults defaults;
    VirtualClock clock;
    UserContentNotifications userContent;
    RegexGuard regexGuard{clock};
    FakeLoginItem loginItem;
    ProgramEngines programEngines{nullptr, [this] { return elevenLabsKey; }};
    ProgramSettings programSettings;
    std::unique_ptr<AppController> controller;
};

} // namespace veskaro::testing
