// SPDX-License-Identifier: MIT
// The dictation-key tap and the hold-to-talk detector for tests.
#pragma once

#include <QStringList>

#include "app/services/key_inputs.h"

namespace veskaro {

class FakeMicKeyTap final : public services::MicKeyTap {
public:
    bool start() override
    {
        ++startCalls;
        // An installed tap stays installed and answers true even with failsToStart set; that flag
        // only blocks a new installation.
        if (!installed && !failsToStart)
            installed = true;
        return installed;
    }
    void stop() override
    {
        ++stopCalls;
        installed = false;
    }
    bool hasTap() const override { return installed; }

    // --- control side ---
    bool installed = false;
    bool failsToStart = false;
    int startCalls = 0;
    int stopCalls = 0;
};

class FakePushToTalkManager final : public services::PushToTalkManager {
public:
    void setKey(PushToTalkKey k) override
    {
        key = k;
        calls << QStringLiteral("setKey ") + PushToTalkKeys::rawValue(k);
    }
    void start() override
    {
        running = true;
        calls << QStringLiteral("start");
    }
    void stop() override
    {
        running = false;
        calls << QStringLiteral("stop");
    }
    void reconfigure(PushToTalkKey k) override
    {
        // Leaves running untouched, so a stopped detector stays stopped.
        key = k;
        calls << QStringLiteral("reconfigure ") + PushToTalkKeys::rawValue(k);
    }
    void suppress(double seconds) override { calls << QStringLiteral("suppress %1").arg(seconds); }

    // --- control side ---
    PushToTalkKey key = PushToTalkKey::FnKey;
    bool running = false;
    QStringList calls;
};

} // namespace veskaro
