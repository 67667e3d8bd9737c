// SPDX-License-Identifier: MIT
// Runs against the real key ring of the test session (gnome-keyring in a
// private D-Bus session, started by scripts/test); skipped without one.
#include <gtest/gtest.h>

#include <QUuid>

#include "core/shell/key_ring.h"
#include "platform/linux/lazy_secret_store.h"
#include "platform/linux/qtkeychain_secret_store.h"
#include "support/secret_service.h"

namespace veskaro {
namespace {

// The program reaches the key ring through the module it loads on first
// use; both must behave alike.
void saveReadReplaceDelete(SecretStore& store)
{
    KeyRing::setStore(&store);
    const QString service = QStringLiteral("veskaro.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString account = QStringLiteral("veskaro");

    EXPECT_FALSE(KeyRing::exists(service, account));
    EXPECT_EQ(KeyRing::save(QStringLiteral("sk-テスト-1\n"), service, account), KeyRing::Status::Success);
    EXPECT_TRUE(KeyRing::exists(service, account));
    EXPECT_EQ(KeyRing::read(service, account), QStringLiteral("sk-テスト-1"));
    EXPECT_EQ(KeyRing::save(QStringLiteral("sk-2"), service, account), KeyRing::Status::Success);
    EXPECT_EQ(KeyRing::read(service, account), QStringLiteral("sk-2"));
    EXPECT_EQ(KeyRing::deleteItem(service, account), KeyRing::Status::Success);
    EXPECT_FALSE(KeyRing::exists(service, account));
    EXPECT_EQ(KeyRing::read(service, account), std::nullopt);
    EXPECT_EQ(KeyRing::deleteItem(service, account), KeyRing::Status::Success);
    KeyRing::setStore(nullptr);
}

TEST(QtKeychainSecretStoreTest, SaveReadReplaceDeleteAgainstTheSessionKeyRing)
{
    if (!test::secretServiceRunning())
        GTEST_SKIP() << "no secret service on the session bus";
    QtKeychainSecretStore store;
    saveReadReplaceDelete(store);
}

// libsecret serves one key ring client per process, bound to the thread that
// first used it: the module's store is checked against the key ring by the
// end-to-end dictations, where the program reads the keys through it. Here:
// nothing is loaded before the first secret is asked for.
TEST(QtKeychainSecretStoreTest, TheModuleLoadsWithTheFirstSecretAskedFor)
{
    LazySecretStore store;
    EXPECT_FALSE(store.isLoaded());
    [[maybe_unused]] const auto status = store.find({QStringLiteral("veskaro.test.absent"), QStringLiteral("veskaro")}, nullptr);
    EXPECT_TRUE(store.isLoaded());
}

} // namespace
} // namespace veskaro
