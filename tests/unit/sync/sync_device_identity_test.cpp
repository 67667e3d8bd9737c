// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/sync/sync_device_identity.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"

using namespace veskaro;
using namespace Qt::StringLiterals;

// Checks how a device gets its 36-character identity: derived from a machine id when a file offers
// one, otherwise generated and the same again for the same defaults. The base class provides the
// files, and a fake defaults object stands for the settings store.
class SyncDeviceIdentityTest : public veskaro::testing::TempDirTest {};

TEST_F(SyncDeviceIdentityTest, DerivedFromTheMachineIdWithoutRevealingIt)
{
    const QByteArray machine = "4c4c4544004e3510804cb4c04f4e3432\n";
    const auto id = SyncDeviceIdentity::fromMachineID(machine);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36);
    EXPECT_EQ(*id, id->toUpper());
    EXPECT_EQ(id->count(u'-'), 4);
    // Hyphens are removed first, since one inside the fragment would hide a match.
    EXPECT_FALSE(QString(*id).remove(u'-').contains(u"4C4C4544"_s));
    // Stable across runs, distinct across machines.
    EXPECT_EQ(SyncDeviceIdentity::fromMachineID("4c4c4544004e3510804cb4c04f4e3432"), id);
    // The first id matched with and without its line break, so surrounding whitespace doesn't
    // count.
    EXPECT_NE(SyncDeviceIdentity::fromMachineID("0123456789abcdef0123456789abcdef"), id);
    EXPECT_FALSE(SyncDeviceIdentity::fromMachineID("  \n"));
}

TEST_F(SyncDeviceIdentityTest, FallsBackToAKeptRandomIdentityWithoutAMachineId)
{
    FakeUserDefaults defaults;
    writeFile(u"machine-id"_s, "0123456789abcdef0123456789abcdef\n");
    writeFile(u"empty-id"_s, "");
    // Candidates are tried in order; a missing or empty file passes the turn to the next.
    EXPECT_EQ(SyncDeviceIdentity::resolve({path(u"missing"_s), path(u"empty-id"_s), path(u"machine-id"_s)}, defaults),
              SyncDeviceIdentity::fromMachineID("0123456789abcdef0123456789abcdef"));
    // A derived identity is not written to the defaults.
    EXPECT_FALSE(defaults.stringValue(u"veskaro.cloudSync.deviceID"_s));

    const QString first = SyncDeviceIdentity::resolve({path(u"missing"_s)}, defaults);
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(SyncDeviceIdentity::resolve({path(u"missing"_s)}, defaults), first);
}
