// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/help/help_navigator.h"

namespace veskaro {
namespace {

// Checks that the navigator holds one pending page: a newer request replaces the older, and taking
// it hands it over once and empties the slot.
TEST(HelpNavigatorTest, TheLastRequestWinsUntilItIsTaken)
{
    HelpNavigator navigator;
    QSignalSpy changed(&navigator, &HelpNavigator::requestedChanged);
    EXPECT_FALSE(navigator.requested());

    navigator.request(HelpTopic::Records);
    navigator.request(HelpTopic::Privacy);
    EXPECT_EQ(navigator.requested(), QStringLiteral("privacy"));
    // Both requests signal, although the first was replaced before anyone took it.
    EXPECT_EQ(changed.count(), 2);

    EXPECT_EQ(navigator.take(), QStringLiteral("privacy"));
    EXPECT_FALSE(navigator.requested());
    EXPECT_EQ(changed.count(), 3);
    // Taking from an empty slot gives nothing and, as the count stays at 3, sends no signal.
    EXPECT_FALSE(navigator.take());
    EXPECT_EQ(changed.count(), 3);

    // Once taken, the same page can be asked for again.
    navigator.request(HelpTopic::Privacy);
    EXPECT_EQ(changed.count(), 4);
}

} // namespace
} // namespace veskaro
