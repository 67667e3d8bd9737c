// SPDX-License-Identifier: MIT
#include <type_traits>

#include <gtest/gtest.h>

#include "app/controller/single_flight.h"
#include "app/sync/device_identity.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks two helpers: the device's model name read from a file, and the guard that lets one
// asynchronous run proceed at a time. The name test passes its own file path in, so the result
// does not depend on the machine. The flight test parks a coroutine by hand and resumes it to
// decide exactly when a run ends.
class DeviceIdentityTest : public testing::TempDirTest {};

TEST_F(DeviceIdentityTest, ProductNameTrimmedOrFallback)
{
    writeFile(QStringLiteral("name"), "ThinkPad X1 Carbon Gen 11\n");
    EXPECT_EQ(DeviceIdentity::modelIdentifier(path(QStringLiteral("name"))), QStringLiteral("ThinkPad X1 Carbon Gen 11"));
    // White space alone trims to nothing and gets the same fallback as a missing file.
    writeFile(QStringLiteral("blank"), " \n");
    EXPECT_EQ(DeviceIdentity::modelIdentifier(path(QStringLiteral("blank"))), QStringLiteral("Linux"));
    EXPECT_EQ(DeviceIdentity::modelIdentifier(path(QStringLiteral("missing"))), QStringLiteral("Linux"));
}

TEST(SingleFlightTest, DropsRequestsWhileARunIsInProgressAndRunsAgainAfter)
{
    SingleFlight flight;
    std::coroutine_handle<> parked;
    struct Park {
        std::coroutine_handle<>* slot;
        bool await_ready() const noexcept { return false; }
        // Stores the handle and resumes nothing, so the run stays in progress until the test
        // resumes it.
        void await_suspend(std::coroutine_handle<> h) { *slot = h; }
        void await_resume() noexcept {}
    };
    static_assert(std::is_trivially_destructible_v<Park>);
    int runs = 0;
    auto op = [&]() -> QCoro::Task<int> {
        ++runs;
        co_await Park{&parked};
        co_return runs;
    };
    auto first = flight.run(op);
    EXPECT_TRUE(flight.isRunning());
    auto second = flight.run(op);
    // A dropped request is finished at once with no value and does not call the operation, which
    // is why the run count stays at 1.
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(QCoro::waitFor(second), std::nullopt);
    EXPECT_EQ(runs, 1);
    parked.resume();
    ASSERT_TRUE(first.isReady());
    EXPECT_EQ(QCoro::waitFor(first), std::optional<int>(1));
    EXPECT_FALSE(flight.isRunning());
    auto third = flight.run(op);
    EXPECT_EQ(runs, 2);
    parked.resume();
    EXPECT_TRUE(third.isReady());
}

} // namespace
} // namespace veskaro
