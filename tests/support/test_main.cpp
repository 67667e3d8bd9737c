// SPDX-License-Identifier: MIT
// The main of every test program: a Qt application object (offscreen), and a
// private home and runtime folder, so that no test ever reads or writes the
// user's real data or another test program's scratch files.
#include <gtest/gtest.h>

#include "support/own_runtime_folder.h"
#include "ui/common/qt_translations.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray base = home.path().toUtf8();
    qputenv("HOME", base);
    qputenv("XDG_DATA_HOME", QByteArray(base + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray(base + "/config"));
    qputenv("XDG_CACHE_HOME", QByteArray(base + "/cache"));
    if (!veskaro::testing::useOwnRuntimeFolder(home.filePath(QStringLiteral("run"))))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A program that renders on a real X server skips (77) when there is none.
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display: skipped\n");
        return 77;
    }
    QApplication app(argc, argv);
    // Windows are rendered as a user sees them, Qt's own buttons included.
    veskaro::installQtJapaneseTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
