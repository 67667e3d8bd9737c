// SPDX-License-Identifier: MIT
// The controller built from test doubles, with an in-memory key ring that the
// controller's key checks read, as the program's do.
#pragma once

#include "app/controller/controller_fixture.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"

namespace veskaro::testing {

class SettingsTest : public ControllerTest {
protected:
    SettingsTest() { controllerKeyRing = &keys; }

    AppController& makeController()
    {
        AppController& c = make();
        // First in line, so every page model sees the key ring as it is now.
        QObject::connect(&c, &AppController::keyRingChanged, [this] { readKeys(); });
        readKeys();
        return c;
    }
    void readKeys()
    {
        claudeKey = keys.exists(KeyRing::kAnthropicService, KeyRing::kAccount);
        elevenLabsKey = keys.exists(KeyRing::kElevenLabsService, KeyRing::kAccount);
    }
    void storeKey(const QString& service, const QByteArray& key)
    {
        keyRing.put(service, KeyRing::kAccount, key);
        readKeys();
    }

    FakeSecretStore keyRing;
    KeyRing keys{&keyRing};
};

} // namespace veskaro::testing
