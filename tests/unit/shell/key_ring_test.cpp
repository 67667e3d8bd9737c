// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/shell/key_ring.h"
#include "core/shell/log_safe_error.h"
#include "platform/testing/fake_secret_store.h"

namespace veskaro {
namespace {

// Runs KeyRing over a FakeSecretStore that each test gets anew, and checks which log text logSafe
// picks for an error. Tests write either through KeyRing or straight into the store, which shows
// that raw bytes are kept and that trimming and decoding happen on reading. Failures come from a
// null store, from the fake's failAll, or from an Operations set that scripts each step of a save.
// One test follows the changed signal through successes and a failure.
const QString kService = QStringLiteral("veskaro.test");
const QString kAccount = QStringLiteral("veskaro");

class KeyRingTest : public ::testing::Test {
protected:
    FakeSecretStore store;
    // The store is declared first, since the ring is given its address and has to be destroyed
    // before it.
    KeyRing keyRing{&store};
};

TEST_F(KeyRingTest, SaveReadReplaceDelete)
{
    EXPECT_FALSE(keyRing.exists(kService, kAccount));
    EXPECT_EQ(keyRing.save(QStringLiteral(" sk-1\n"), kService, kAccount), KeyRing::Status::Success);
    EXPECT_EQ(store.stored(kService, kAccount), QByteArray(" sk-1\n")); // stored untrimmed
    EXPECT_EQ(keyRing.read(kService, kAccount), QStringLiteral("sk-1"));
    EXPECT_EQ(keyRing.save(QStringLiteral("sk-2"), kService, kAccount), KeyRing::Status::Success);
    EXPECT_EQ(keyRing.read(kService, kAccount), QStringLiteral("sk-2"));
    EXPECT_EQ(keyRing.deleteItem(kService, kAccount), KeyRing::Status::Success);
    EXPECT_FALSE(keyRing.exists(kService, kAccount));
    EXPECT_EQ(keyRing.deleteItem(kService, kAccount), KeyRing::Status::Success); // missing is success
}

// An item that could only be sent as an empty key is no key: the engines
// and formatters that ask whether one is stored are told there is none.
TEST_F(KeyRingTest, ABlankOrUndecodableItemIsNoKey)
{
    struct Row {
        const char* name;
        QByteArray stored;
        std::optional<QString> key; // nullopt: counts as no key
    };
    // C0 80 is an overlong form of U+0000, which UTF-8 forbids. Its length is given explicitly, as
    // for any raw byte value.
    const Row rows[] = {
        {"empty", "", std::nullopt},
        {"spaces", "   ", std::nullopt},
        {"line breaks and an ideographic space", "\n\r\n\xE3\x80\x80\t", std::nullopt}, // U+3000
        {"not UTF-8", QByteArray("\xC0\x80", 2), std::nullopt},
        {"a key among blanks", " \xE3\x80\x80sk-1\n", QStringLiteral("sk-1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new ring for each row keeps the rows independent; the checks after the loop use the
        // long-lived keyRing instead, to show that it notices changes made directly in the store.
        KeyRing fresh{&store};
        store.put(kService, kAccount, row.stored);
        // exists and read must agree: an item that reads as nullopt is reported as missing, even
        // though the store holds bytes for it.
        EXPECT_EQ(fresh.exists(kService, kAccount), row.key.has_value());
        EXPECT_EQ(fresh.read(kService, kAccount), row.key);
    }
    // A key put in a blank one's place shows without a restart.
    store.put(kService, kAccount, "   ");
    EXPECT_FALSE(keyRing.exists(kService, kAccount));
    store.put(kService, kAccount, "sk-2");
    EXPECT_TRUE(keyRing.exists(kService, kAccount));
    // Saved blank from here, it is no key either.
    EXPECT_EQ(keyRing.save(QStringLiteral(" "), kService, kAccount), KeyRing::Status::Success);
    EXPECT_FALSE(keyRing.exists(kService, kAccount));
}

TEST_F(KeyRingTest, NoSecretServiceIsAClearErrorNeverAFileOnDisk)
{
    KeyRing none(nullptr);
    EXPECT_EQ(none.save(QStringLiteral("k"), kService, kAccount), SecretStore::Status::NotAvailable);
    EXPECT_EQ(none.deleteItem(kService, kAccount), SecretStore::Status::NotAvailable);
    EXPECT_FALSE(none.exists(kService, kAccount));
    // read has no status to return, so a missing store looks the same as a missing key; only save
    // and deleteItem report NotAvailable.
    EXPECT_EQ(none.read(kService, kAccount), std::nullopt);
    EXPECT_FALSE(KeyRing::statusMessage(SecretStore::Status::NotAvailable).isEmpty());
}

TEST_F(KeyRingTest, SaveOverAnExistingItemWhenTheUpdateFails)
{
    store.put(kService, kAccount, "old");
    struct Row {
        const char* name;
        KeyRing::Status deleteStatus;
        KeyRing::Status expected;
        int expectedAdds;
    };
    const Row rows[] = {
        {"delete succeeds: a second add decides", KeyRing::Status::Success, KeyRing::Status::Success, 2},
        {"delete finds nothing: a second add decides", KeyRing::Status::ItemNotFound, KeyRing::Status::Success, 2},
        {"delete fails: the update's status stands", KeyRing::Status::Failed, KeyRing::Status::Locked, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int adds = 0;
        // The callbacks are positional: add, update, delete. The first add answers DuplicateItem
        // and the update answers Locked, so save goes on to the delete. After Success or
        // ItemNotFound it adds again, making adds 2 and the result Success; after Failed it stops
        // with adds at 1 and returns the update's Locked, not the delete's Failed.
        KeyRing::Operations ops{
            [&](const SecretQuery&, const QByteArray&) {
                return ++adds == 1 ? KeyRing::Status::DuplicateItem : KeyRing::Status::Success;
            },
            [](const SecretQuery&, const QByteArray&) { return KeyRing::Status::Locked; },
            [&](const SecretQuery&) { return row.deleteStatus; },
        };
        EXPECT_EQ(keyRing.save(QStringLiteral("new"), kService, kAccount, ops), row.expected);
        EXPECT_EQ(adds, row.expectedAdds);
    }
}

TEST_F(KeyRingTest, SavesAndRemovalsAnnounceTheirServiceEvenWhenTheyFail)
{
    QStringList announced;
    QObject::connect(&keyRing, &KeyRing::changed, [&](const QString& service) { announced << service; });
    ASSERT_EQ(keyRing.save(QStringLiteral("k"), kService, kAccount), KeyRing::Status::Success);
    ASSERT_EQ(keyRing.deleteItem(kService, kAccount), KeyRing::Status::Success);
    store.failAll = KeyRing::Status::Locked;
    // The account name is passed as the service here, so the third announcement differs from the
    // first two and can only come from this failing save.
    EXPECT_EQ(keyRing.save(QStringLiteral("k"), kAccount, kAccount), KeyRing::Status::Locked);
    EXPECT_EQ(announced, (QStringList{kService, kService, kAccount}));
}

// description() includes the response body, which may carry the user's own text, while
// logSafeDescription() gives only the status: 529 becomes "HTTP 529".
struct HttpError {
    int status;
    QString body;
    QString description() const { return QStringLiteral("整形に失敗しました: ") + body; }
    QString logSafeDescription() const { return QStringLiteral("HTTP %1").arg(status); }
};
// Without a logSafeDescription(), logSafe falls back to description().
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
