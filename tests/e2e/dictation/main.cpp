// SPDX-License-Identifier: MIT
// Skips (77) without the headless session of scripts/test; otherwise runs
// with the session's key ring as the process's secret store, and with a
// runtime folder of its own for the scratch files of the programs it starts.
#include <cstdio>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/shell/key_ring.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/dbus/qtkeychain_secret_store.h"
#include "support/own_runtime_folder.h"

int main(int argc, char** argv)
{
    if (const auto missing = veskaro::e2e::missingSessionPart()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(*missing));
        return 77;
    }
    QTemporaryDir runtime;
    if (!runtime.isValid() || !veskaro::testing::useOwnRuntimeFolder(runtime.path()))
        return 2;
    // The windows this program starts (the test field) are real X11 windows.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    veskaro::QtKeychainSecretStore secrets;
    veskaro::KeyRing keyRing(&secrets);
    veskaro::e2e::DictationFixture::sessionKeyRing = &keyRing;
    veskaro::e2e::DictationFixture::sessionStore = &secrets;
    ::testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    veskaro::e2e::DictationFixture::sessionKeyRing = nullptr;
    veskaro::e2e::DictationFixture::sessionStore = nullptr;
    return code;
}
