// SPDX-License-Identifier: MIT
// What every LoginItem promises, run against the double and the XDG autostart
// entry alike: the settings' login switch is tested on the double, so it must
// register, unregister and fail as the entry does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/xdg/xdg_autostart_login_item.h"
#include "platform/testing/fake_login_item.h"

namespace veskaro {
namespace {

using namespace Qt::StringLiterals;

// An item over `folder`, and a way to make its next writes fail.
struct Item {
    std::unique_ptr<LoginItem> item;
    std::function<void()> breakWrites;
};

struct Implementation {
    const char* name;
    std::function<Item(const QString& folder)> make;
};

Item fake(const QString&)
{
    auto item = std::make_unique<FakeLoginItem>();
    auto* raw = item.get();
    return {std::move(item), [raw] { raw->failure = LoginItem::Error{u"ログイン項目を登録できませんでした"_s}; }};
}

// A file where the autostart folder should be: the entry cannot be written.
Item autostart(const QString& folder)
{
    const QString config = folder + u"/config"_s;
    return {std::make_unique<XdgAutostartLoginItem>(u"/opt/veskaro/bin/veskaro"_s, config + u"/autostart/veskaro.desktop"_s),
            [config] {
                QFile blocker(config);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            }};
}

class LoginItemContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        made = GetParam().make(dir.path());
    }
    QTemporaryDir dir;
    Item made;
};

TEST_P(LoginItemContract, RegisteringAndUnregisteringAreIdempotentAndReadBack)
{
    LoginItem& item = *made.item;
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
    EXPECT_TRUE(item.unregisterItem()); // nothing to remove is no failure
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::Enabled);
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::NotRegistered);
}

TEST_P(LoginItemContract, AFailedRegistrationSaysWhyInJapaneseAndChangesNothing)
{
    made.breakWrites();
    const auto result = made.item->registerItem();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_TRUE(std::any_of(result.error().message.begin(), result.error().message.end(),
                            [](QChar c) { return c.unicode() >= 0x3040; }))
        << result.error().message.toStdString();
    EXPECT_EQ(made.item->status(), LoginItem::Status::NotRegistered);
}

INSTANTIATE_TEST_SUITE_P(Implementations, LoginItemContract,
                         ::testing::Values(Implementation{"Fake", fake}, Implementation{"XdgAutostart", autostart}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

} // namespace
} // namespace veskaro
