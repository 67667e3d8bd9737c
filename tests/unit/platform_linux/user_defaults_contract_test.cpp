// SPDX-License-Identifier: MIT
// What every UserDefaults promises, run against the in-memory double and the
// settings file alike: the controller and the settings models are tested on
// the double, so it must load, signal and forget exactly as the file does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/linux/xdg/json_file_user_defaults.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

// One implementation, built holding one entry this version cannot read
// (a type written by a newer version) under `unreadableKey`.
struct Implementation {
    const char* name;
    std::function<std::unique_ptr<UserDefaults>(const QString& folder, const QString& unreadableKey)> make;
};

std::unique_ptr<UserDefaults> fake(const QString&, const QString& unreadableKey)
{
    auto defaults = std::make_unique<FakeUserDefaults>();
    defaults->unreadable = {unreadableKey};
    return defaults;
}

std::unique_ptr<UserDefaults> file(const QString& folder, const QString& unreadableKey)
{
    const QString path = folder + QStringLiteral("/defaults.json");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write("{ \"" + unreadableKey.toUtf8() + "\" : { \"type\" : \"colour\", \"value\" : \"#fff\" } }\n");
    f.close();
    return std::make_unique<JsonFileUserDefaults>(path);
}

const QDateTime kWhen(QDate(2026, 12, 14), QTime(14, 22, 15, 250), QTimeZone::utc());

class UserDefaultsContract : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults = GetParam().make(folder.path(), QStringLiteral("accentColour"));
        ASSERT_TRUE(defaults);
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_P(UserDefaultsContract, EachValueKeepsItsTypeAndIntegersWidenToDoubles)
{
    UserDefaults& d = *defaults;
    d.setBool(QStringLiteral("enabled"), true);
    d.setInt(QStringLiteral("count"), 42);
    d.setDouble(QStringLiteral("volume"), 3.0); // integral, still a double
    d.setString(QStringLiteral("name"), QStringLiteral("音声/入力"));
    d.setDate(QStringLiteral("lastRun"), kWhen);
    d.setStringList(QStringLiteral("apps"), {QStringLiteral("com.apple.mail"), QString()});

    EXPECT_EQ(d.boolValue(QStringLiteral("enabled")), true);
    EXPECT_EQ(d.intValue(QStringLiteral("count")), 42);
    EXPECT_EQ(d.doubleValue(QStringLiteral("count")), 42.0);
    EXPECT_EQ(d.doubleValue(QStringLiteral("volume")), 3.0);
    EXPECT_FALSE(d.intValue(QStringLiteral("volume")));
    EXPECT_FALSE(d.boolValue(QStringLiteral("count")));
    EXPECT_FALSE(d.stringValue(QStringLiteral("enabled")));
    EXPECT_EQ(d.stringValue(QStringLiteral("name")), QStringLiteral("音声/入力"));
    EXPECT_EQ(d.dateValue(QStringLiteral("lastRun")), kWhen);
    EXPECT_EQ(d.stringListValue(QStringLiteral("apps")), (QStringList{QStringLiteral("com.apple.mail"), QString()}));
    EXPECT_EQ(d.keys(), (QStringList{QStringLiteral("apps"), QStringLiteral("count"), QStringLiteral("enabled"),
                                     QStringLiteral("lastRun"), QStringLiteral("name"), QStringLiteral("volume")}));
}

// Listeners (the settings models) redraw on `changed`: it comes once per real
// change, never for a write that changes nothing.
TEST_P(UserDefaultsContract, ChangedComesOncePerRealChangeOnly)
{
    UserDefaults& d = *defaults;
    QSignalSpy changed(&d, &UserDefaults::changed);
    struct Step {
        const char* name;
        std::function<void()> write;
        int signals;
    };
    const Step steps[] = {
        {"a new key", [&] { d.setInt(QStringLiteral("count"), 1); }, 1},
        {"the same value again", [&] { d.setInt(QStringLiteral("count"), 1); }, 0},
        {"another value", [&] { d.setInt(QStringLiteral("count"), 2); }, 1},
        {"the same number as another type", [&] { d.setDouble(QStringLiteral("count"), 2.0); }, 1},
        {"removed", [&] { d.remove(QStringLiteral("count")); }, 1},
        {"removed again", [&] { d.remove(QStringLiteral("count")); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        changed.clear();
        step.write();
        EXPECT_EQ(changed.size(), step.signals);
        for (const QList<QVariant>& args : changed)
            EXPECT_EQ(args.at(0).toString(), QStringLiteral("count"));
    }
    EXPECT_FALSE(d.contains(QStringLiteral("count")));
}

// An entry this version cannot read reads as absent; a value stored over it
// replaces it, and removing it forgets it without a change anyone could see.
TEST_P(UserDefaultsContract, AnUnreadableEntryIsAbsentUntilReplacedOrRemoved)
{
    UserDefaults& d = *defaults;
    const QString key = QStringLiteral("accentColour");
    EXPECT_EQ(d.unreadableKeys(), QStringList{key});
    EXPECT_FALSE(d.contains(key));
    EXPECT_FALSE(d.keys().contains(key));

    d.setString(key, QStringLiteral("青"));
    EXPECT_EQ(d.stringValue(key), QStringLiteral("青"));
    EXPECT_TRUE(d.unreadableKeys().isEmpty());

    const auto again = GetParam().make(folder.path(), key);
    ASSERT_TRUE(again);
    QSignalSpy changed(again.get(), &UserDefaults::changed);
    again->remove(key);
    EXPECT_TRUE(again->unreadableKeys().isEmpty());
    EXPECT_EQ(changed.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Implementations, UserDefaultsContract,
                         ::testing::Values(Implementation{"Fake", fake}, Implementation{"JsonFile", file}),
                         [](const ::testing::TestParamInfo<Implementation>& info) { return std::string(info.param.name); });

} // namespace
} // namespace veskaro
