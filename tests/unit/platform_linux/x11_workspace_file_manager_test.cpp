// SPDX-License-Identifier: MIT
// Revealing recordings and opening the history folder on the test session's
// private bus: a file manager of the test's own answers
// org.freedesktop.FileManager1, and without one a stand-in xdg-open on PATH
// records what it was given, so nothing real is launched.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/history/history_model.h"
#include "core/kit/clock.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/testing/fake_audio_file_player.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/path_prefix.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using veskaro::testing::PathPrefix;
using veskaro::testing::waitFor;

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

bool haveSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shownItems;
    QList<QStringList> shownFolders;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shownItems << uris; }
    void ShowFolders(const QStringList& uris, const QString&) { shownFolders << uris; }
};

// A folder whose name needs percent-encoding in a URI, holding a recording
// and its text.
struct Recordings {
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/録音 フォルダ");
    QString audio = folder + QStringLiteral("/20250618-115900.wav");
    QString text = folder + QStringLiteral("/20250618-115900.txt");

    Recordings()
    {
        QDir().mkpath(folder);
        for (const QString& path : {audio, text}) {
            QFile f(path);
            (void)f.open(QIODevice::WriteOnly);
        }
    }
    // Every byte outside the unreserved set encoded, the UTF-8 of the Japanese
    // name and the space included.
    static QString uri(const QString& path)
    {
        return QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
    }
};

TEST(X11WorkspaceFileManagerTest, AsksTheFileManagerWithPercentEncodedUris)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    // The file manager on a connection of its own, so each call goes through
    // the bus as it would to a real one.
    QDBusConnection fmBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
    FakeFileManager fm;
    ASSERT_TRUE(fmBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm, QDBusConnection::ExportAllSlots));
    if (!fmBus.registerService(kFileManager)) {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        GTEST_SKIP() << "another file manager owns the name on this bus";
    }
    Recordings r;
    ASSERT_TRUE(Recordings::uri(r.audio).contains(QStringLiteral("/%E9%8C%B2%E9%9F%B3%20%E3%83%95")));
    X11Workspace workspace;

    // Straight from the workspace: the missing path is left out.
    EXPECT_TRUE(workspace.revealFiles({r.audio, r.folder + QStringLiteral("/gone.wav")}));
    ASSERT_TRUE(waitFor([&] { return fm.shownItems.size() == 1; }));
    EXPECT_EQ(fm.shownItems[0], QStringList{Recordings::uri(r.audio)});
    EXPECT_TRUE(workspace.openFolder(r.folder));
    ASSERT_TRUE(waitFor([&] { return fm.shownFolders.size() == 1; }));
    EXPECT_EQ(fm.shownFolders[0], QStringList{Recordings::uri(r.folder)});

    // Nothing to show asks nothing.
    EXPECT_FALSE(workspace.revealFiles({r.folder + QStringLiteral("/gone.wav")}));
    EXPECT_FALSE(workspace.revealFiles({}));

    // Through the history's commands: the recording and its text together.
    FakeUserDefaults defaults;
    VirtualClock clock;
    FakePasteboard pasteboard;
    FakeAudioFilePlayer player;
    HistoryModel::Services services;
    services.folder = r.folder;
    services.defaults = &defaults;
    services.clock = &clock;
    services.pasteboard = &pasteboard;
    services.player = &player;
    services.workspace = &workspace;
    HistoryModel model(services);
    HistoryModel::Entry entry;
    entry.id = r.audio;
    entry.audioPath = r.audio;
    entry.textPath = r.text;
    model.revealInFileManager(entry);
    ASSERT_TRUE(waitFor([&] { return fm.shownItems.size() == 2; }));
    EXPECT_EQ(fm.shownItems[1], (QStringList{Recordings::uri(r.audio), Recordings::uri(r.text)}));
    model.openFolder();
    ASSERT_TRUE(waitFor([&] { return fm.shownFolders.size() == 2; }));
    EXPECT_EQ(fm.shownFolders[1], QStringList{Recordings::uri(r.folder)});
    // No call still on its way when the file manager leaves.
    EXPECT_FALSE(waitFor([&] { return fm.shownItems.size() + fm.shownFolders.size() > 4; }, 200));

    fmBus.unregisterService(kFileManager);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

// Puts a directory first on PATH for the test's length.
TEST(X11WorkspaceFileManagerTest, WithoutAFileManagerOpensTheFolderWithXdgOpenAsOneArgument)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    auto* busInterface = QDBusConnection::sessionBus().interface();
    if (busInterface->isServiceRegistered(kFileManager).value()
        || busInterface->activatableServiceNames().value().contains(kFileManager))
        GTEST_SKIP() << "a file manager answers on this bus";

    // The stand-in writes each argument on a line of its own, so a folder
    // split at its space by a shell would show as two lines.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.path() + QStringLiteral("/xdg-open.log");
    {
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(log) + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    PathPrefix path(bin.path());
    Recordings r;
    X11Workspace workspace;

    const auto logged = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(workspace.revealFiles({r.audio, r.text}));
    ASSERT_TRUE(waitFor([&] { return !logged().isEmpty(); }));
    EXPECT_EQ(logged(), r.folder + QLatin1Char('\n'));
    EXPECT_TRUE(workspace.openFolder(r.folder));
    ASSERT_TRUE(waitFor([&] { return logged().count(QLatin1Char('\n')) >= 2; }));
    EXPECT_EQ(logged(), r.folder + QLatin1Char('\n') + r.folder + QLatin1Char('\n'));
}

} // namespace
} // namespace veskaro

#include "x11_workspace_file_manager_test.moc"
