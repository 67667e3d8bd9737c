// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "app/controller/reentrancy_guard.h"

namespace veskaro {
namespace {

// A command that waits in a nested event loop, as a modal dialog does, while
// the same command is started again from inside that loop (a second click,
// a hot key): it runs once, and runs again normally after it ended.
TEST(ReentrancyGuardTest, ACommandStartedAgainInsideItsOwnNestedLoopDoesNotRunTwice)
{
    ReentrancyGuard guard;
    int runs = 0;
    bool secondStartRan = true;
    std::function<void()> command;
    command = [&] {
        ++runs;
        QEventLoop dialog;
        QTimer::singleShot(0, &dialog, [&] { secondStartRan = guard.run(command); });
        QTimer::singleShot(0, &dialog, &QEventLoop::quit);
        dialog.exec();
    };
    EXPECT_TRUE(guard.run(command));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(secondStartRan);
    EXPECT_FALSE(guard.isRunning());

    // Once ended, it runs again.
    EXPECT_TRUE(guard.run([] {}));
    EXPECT_TRUE(guard.run(command));
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace veskaro
