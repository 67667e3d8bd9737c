// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/shell/keychain.h"
#include "core/shell/log_safe_error.h"
#include "platform/testing/fake_secret_store.h"

namespace veskaro {
namespace {

// Runs the static Keychain functions over a FakeSecretStore, and checks which log text logSafe
// picks for an error. The store is shared static state, so the fixture installs its own before
// each test and takes it out afterwards. Tests compare what Keychain returns with the raw bytes in
// the store, then cover a null store and a save whose update step fails.
const QString kService = QStringLiteral("veskaro.test");
const QString kAccount = QStringLiteral("veskaro");

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setStore(&store); }
    // The store is a member of the fixture and dies with it, so the static pointer is cleared
    // before that happens.
    void TearDown() override { Keychain::setStore(nullptr); }
    FakeSecretStore store;
};

TEST_F(KeychainTest, SaveReadReplaceDelete)
{
    EXPECT_FALSE(Keychain::exists(kService, kAccount));
    EXPECT_EQ(Keychain::save(QStringLiteral(" sk-1\n"), kService, kAccount), Keychain::Status::Success);
    EXPECT_EQ(store.stored(kService, kAccount), QByteArray(" sk-1\n")); // stored untrimmed
    EXPECT_EQ(Keychain::read(kService, kAccount), QStringLiteral("sk-1"));
    EXPECT_EQ(Keychain::save(QStringLiteral("sk-2"), kService, kAccount), Keychain::Status::Success);
    EXPECT_EQ(Keychain::read(kService, kAccount), QStringLiteral("sk-2"));
    EXPECT_EQ(Keychain::deleteItem(kService, kAccount), Keychain::Status::Success);
    EXPECT_FALSE(Keychain::exists(kService, kAccount));
    EXPECT_EQ(Keychain::deleteItem(kService, kAccount), Keychain::Status::Success); // missing is success
}

TEST_F(KeychainTest, BlankAndUndecodableValues)
{
    store.put(kService, kAccount, "   ");
    // exists looks only at whether an item is there, so a blank one counts, unlike in read, which
    // trims it.
    EXPECT_TRUE(Keychain::exists(kService, kAccount));
    // The result is a present but empty string; nullopt would not compare equal. Bytes that are
    // not valid UTF-8, below, do give nullopt.
    EXPECT_EQ(Keychain::read(kService, kAccount), QString());
    store.put(kService, kAccount, QByteArray("\xC0\x80", 2));
    EXPECT_EQ(Keychain::read(kService, kAccount), std::nullopt);
}

TEST_F(KeychainTest, NoSecretServiceIsAClearErrorNeverAFileOnDisk)
{
    // This replaces the store that SetUp installed, leaving none for the calls below.
    Keychain::setStore(nullptr);
    EXPECT_EQ(Keychain::save(QStringLiteral("k"), kService, kAccount), SecretStore::Status::NotAvailable);
    EXPECT_FALSE(Keychain::exists(kService, kAccount));
    EXPECT_EQ(Keychain::read(kService, kAccount), std::nullopt);
    EXPECT_FALSE(Keychain::statusMessage(SecretStore::Status::NotAvailable).isEmpty());
}

TEST_F(KeychainTest, SaveOverAnExistingItemWhenTheUpdateFails)
{
    store.put(kService, kAccount, "old");
    struct Row {
        const char* name;
        Keychain::Status deleteStatus;
        Keychain::Status expected;
        int expectedAdds;
    };
    const Row rows[] = {
        {"delete succeeds: a second add decides", Keychain::Status::Success, Keychain::Status::Success, 2},
        {"delete finds nothing: a second add decides", Keychain::Status::ItemNotFound, Keychain::Status::Success, 2},
        {"delete fails: the update's status stands", Keychain::Status::Failed, Keychain::Status::Locked, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int adds = 0;
        // The order is add, update, delete. Each row starts with an add that meets a duplicate and
        // an update that answers Locked; the delete's status then decides. Success and
        // ItemNotFound both lead to a second add, which succeeds, while Failed ends the save with
        // Locked after one add.
        Keychain::Operations ops{
            [&](const SecretQuery&, const QByteArray&) {
                return ++adds == 1 ? Keychain::Status::DuplicateItem : Keychain::Status::Success;
            },
            [](const SecretQuery&, const QByteArray&) { return Keychain::Status::Locked; },
            [&](const SecretQuery&) { return row.deleteStatus; },
        };
        EXPECT_EQ(Keychain::save(QStringLiteral("new"), kService, kAccount, ops), row.expected);
        EXPECT_EQ(adds, row.expectedAdds);
    }
}

// Has both descriptions, so the test can tell that the one without the body is preferred.
struct HttpError {
    int status;
    QString body;
    QString description() const { return QStringLiteral("整形に失敗しました: ") + body; }
    QString logSafeDescription() const { return QStringLiteral("HTTP %1").arg(status); }
};
struct PlainError {
    QString description() const { return QStringLiteral("説明"); }
};

TEST(LogSafeErrorTest, PicksTheLogSafeDescriptionWhenThereIsOne)
{
    EXPECT_EQ(logSafe(HttpError{529, QStringLiteral("利用者の文章")}), QStringLiteral("HTTP 529"));
    EXPECT_EQ(logSafe(PlainError{}), QStringLiteral("説明"));
}

} // namespace
} // namespace veskaro
