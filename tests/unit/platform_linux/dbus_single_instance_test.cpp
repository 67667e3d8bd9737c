// SPDX-License-Identifier: MIT
// One running copy per session, on the test session's bus: two connections
// stand for two starts of the program (the end-to-end test runs two real
// processes).
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>

#include "platform/linux/dbus/dbus_single_instance.h"
#include "support/wait.h"

namespace veskaro {
namespace {

bool haveSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

TEST(DBusSingleInstanceTest, ALaterStartFindsTheFirstAndRaisesIt)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    // A name of the test's own, so that a real Veskaro in the session never interferes.
    const QString name = QStringLiteral("jp.orvendel.veskaro.singletest%1").arg(QCoreApplication::applicationPid());
    auto secondBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        auto firstBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("first"));
        DBusSingleInstance first(name, firstBus);
        int raised = 0;
        first.onRaiseRequested = [&] { ++raised; };
        ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
        // Claiming again from the same copy changes nothing.
        EXPECT_EQ(first.claim(), SingleInstance::Claim::First);

        DBusSingleInstance second(name, secondBus);
        second.onRaiseRequested = [] { ADD_FAILURE() << "the later start was raised"; };
        ASSERT_EQ(second.claim(), SingleInstance::Claim::AlreadyRunning);
        EXPECT_TRUE(second.raiseRunning());
        EXPECT_EQ(raised, 1);
    }
    // Once the first copy is gone (its connection closed), a new start is the first again.
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    DBusSingleInstance later(name, secondBus);
    // The bus lets the name go once it has seen the connection close.
    EXPECT_TRUE(testing::waitFor([&] { return later.claim() == SingleInstance::Claim::First; }));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

TEST(DBusSingleInstanceTest, ALaterStartHandsItsCommandToTheRunningCopy)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    const QString name = QStringLiteral("jp.orvendel.veskaro.commandtest%1").arg(QCoreApplication::applicationPid());
    auto firstBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("cmd-first"));
    auto laterBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("cmd-later"));
    {
        DBusSingleInstance first(name, firstBus);
        std::vector<SingleInstance::Command> received;
        first.onCommand = [&](SingleInstance::Command command) { received.push_back(command); };
        first.onRaiseRequested = [] { ADD_FAILURE() << "a command opened the menu"; };
        ASSERT_EQ(first.claim(), SingleInstance::Claim::First);

        // A later start never claims the name first: it only sends.
        DBusSingleInstance later(name, laterBus);
        EXPECT_TRUE(later.sendToRunning(SingleInstance::Command::Toggle));
        EXPECT_TRUE(later.sendToRunning(SingleInstance::Command::Cancel));
        EXPECT_TRUE(later.sendToRunning(SingleInstance::Command::Toggle));
        EXPECT_EQ(received, (std::vector{SingleInstance::Command::Toggle, SingleInstance::Command::Cancel,
                                         SingleInstance::Command::Toggle}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("cmd-first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("cmd-later"));
}

TEST(DBusSingleInstanceTest, NoRunningCopyMeansNoRaiseAndNoCommand)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus";
    DBusSingleInstance nobody(QStringLiteral("jp.orvendel.veskaro.nobody%1").arg(QCoreApplication::applicationPid()));
    EXPECT_FALSE(nobody.raiseRunning());
    EXPECT_FALSE(nobody.sendToRunning(SingleInstance::Command::Toggle));
    EXPECT_FALSE(nobody.sendToRunning(SingleInstance::Command::Cancel));
}

TEST(DBusSingleInstanceTest, WithoutABusTheProgramRunsAlone)
{
    DBusSingleInstance offline(QStringLiteral("jp.orvendel.veskaro"),
                               QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                             QStringLiteral("offline")));
    EXPECT_EQ(offline.claim(), SingleInstance::Claim::Unavailable);
    EXPECT_FALSE(offline.raiseRunning());
    EXPECT_FALSE(offline.sendToRunning(SingleInstance::Command::Toggle));
}

} // namespace
} // namespace veskaro
