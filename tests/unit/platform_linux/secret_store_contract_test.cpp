// SPDX-License-Identifier: MIT
// What every SecretStore promises, run against the in-memory double and the
// desktop's key ring (gnome-keyring on the private D-Bus session of
// scripts/test) alike, so that the double the key tests rely on cannot drift
// from the Secret Service. The key ring's cases skip without one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QUuid>

#include "core/shell/key_ring.h"
#include "platform/linux/dbus/qtkeychain_secret_store.h"
#include "platform/testing/fake_secret_store.h"
#include "support/secret_service.h"

namespace veskaro {
namespace {

using Status = SecretStore::Status;

struct Implementation {
    const char* name;
    // Null when the implementation cannot run here.
    std::function<SecretStore*()> store;
};

SecretStore* fake()
{
    static FakeSecretStore store;
    return &store;
}

SecretStore* sessionKeyRing()
{
    if (!test::secretServiceRunning())
        return nullptr;
    // One client for the whole run: QtKeychain runs every job through one
    // executor, and a second client's thread crashes it. Never destroyed, so
    // it cannot outlive the application object it works through.
    static auto* store = new QtKeychainSecretStore;
    return store;
}

class SecretStoreContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        m_store = GetParam().store();
        if (!m_store)
            GTEST_SKIP() << "no secret service on the session bus";
    }
    void TearDown() override
    {
        // Leave nothing behind in the session's key ring; a missing item is
        // the usual answer here.
        if (m_store)
            for (const QString& account : {kAccount, kOtherAccount})
                [[maybe_unused]] const Status removed = m_store->remove({m_service, account});
    }
    SecretStore& store() { return *m_store; }
    SecretQuery query(const QString& account = kAccount) const { return {m_service, account}; }

    static inline const QString kAccount = QStringLiteral("veskaro");
    static inline const QString kOtherAccount = QStringLiteral("veskaro-2");
    // A fresh service per test, so that no case sees another's items.
    const QString m_service = QStringLiteral("veskaro.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private:
    SecretStore* m_store = nullptr;
};

TEST_P(SecretStoreContract, AnItemIsAddedReadReplacedAndRemovedByteForByte)
{
    const QByteArray first = QStringLiteral("sk-テスト-1\n").toUtf8();
    QByteArray read;
    EXPECT_EQ(store().find(query(), &read), Status::ItemNotFound);
    ASSERT_EQ(store().add(query(), first), Status::Success);
    EXPECT_EQ(store().find(query(), nullptr), Status::Success);
    ASSERT_EQ(store().find(query(), &read), Status::Success);
    EXPECT_EQ(read, first);

    EXPECT_EQ(store().add(query(), "other"), Status::DuplicateItem);
    ASSERT_EQ(store().update(query(), "sk-2"), Status::Success);
    ASSERT_EQ(store().find(query(), &read), Status::Success);
    EXPECT_EQ(read, QByteArray("sk-2"));

    EXPECT_EQ(store().remove(query()), Status::Success);
    EXPECT_EQ(store().find(query(), nullptr), Status::ItemNotFound);
    EXPECT_EQ(store().find(query(), &read), Status::ItemNotFound);
}

TEST_P(SecretStoreContract, MissingItemsAreNotFoundForEveryOperation)
{
    EXPECT_EQ(store().find(query(), nullptr), Status::ItemNotFound);
    EXPECT_EQ(store().update(query(), "x"), Status::ItemNotFound);
    EXPECT_EQ(store().remove(query()), Status::ItemNotFound);
}

TEST_P(SecretStoreContract, AccountsOfOneServiceAreSeparateItems)
{
    ASSERT_EQ(store().add(query(kAccount), "a"), Status::Success);
    EXPECT_EQ(store().find(query(kOtherAccount), nullptr), Status::ItemNotFound);
    ASSERT_EQ(store().add(query(kOtherAccount), "b"), Status::Success);
    ASSERT_EQ(store().remove(query(kAccount)), Status::Success);
    QByteArray read;
    ASSERT_EQ(store().find(query(kOtherAccount), &read), Status::Success);
    EXPECT_EQ(read, QByteArray("b"));
}

TEST_P(SecretStoreContract, TheKeyRingOverItSavesTrimmedReadsAndDeletes)
{
    KeyRing keys(&store());
    EXPECT_FALSE(keys.exists(m_service, kAccount));
    EXPECT_EQ(keys.save(QStringLiteral("sk-テスト-1\n"), m_service, kAccount), Status::Success);
    EXPECT_TRUE(keys.exists(m_service, kAccount));
    EXPECT_EQ(keys.read(m_service, kAccount), QStringLiteral("sk-テスト-1"));
    EXPECT_EQ(keys.save(QStringLiteral("sk-2"), m_service, kAccount), Status::Success);
    EXPECT_EQ(keys.read(m_service, kAccount), QStringLiteral("sk-2"));
    EXPECT_EQ(keys.deleteItem(m_service, kAccount), Status::Success);
    EXPECT_FALSE(keys.exists(m_service, kAccount));
    EXPECT_EQ(keys.read(m_service, kAccount), std::nullopt);
    EXPECT_EQ(keys.deleteItem(m_service, kAccount), Status::Success);
}

INSTANTIATE_TEST_SUITE_P(Implementations, SecretStoreContract,
                         ::testing::Values(Implementation{"Fake", fake},
                                           Implementation{"SessionKeyRing", sessionKeyRing}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
