// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/device_identity.h"
#include "app/single_flight.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/app_version.h"
#include "core/shell/privacy_status.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

TEST(AppVersionTest, Sanitized)
{
    struct Row {
        const char* name;
        std::optional<QString> input;
        bool valid;
    };
    const Row rows[] = {
        {"three parts", QStringLiteral("1.2.3"), true},
        {"four parts", QStringLiteral("2025.10.1.9"), true},
        {"one part", QStringLiteral("7"), true},
        {"five parts", QStringLiteral("1.2.3.4.5"), false},
        {"two dots in a row", QStringLiteral("1..2"), false},
        {"leading dot", QStringLiteral(".1"), false},
        {"trailing dot", QStringLiteral("1."), false},
        {"letter", QStringLiteral("1.2b"), false},
        {"trailing space", QStringLiteral("1.2 "), false},
        {"five digits", QStringLiteral("12345.1"), false},
        {"full-width digits", QStringLiteral("\uFF11.\uFF12"), false},
        {"empty", QStringLiteral(""), false},
        {"absent", std::nullopt, false},
        {"twenty characters", QStringLiteral("1234.1234.1234.1234"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = AppVersion::sanitized(row.input);
        EXPECT_EQ(got.has_value(), row.valid);
        if (row.valid) {
            EXPECT_EQ(*got, *row.input);
        }
    }
}

TEST(AppVersionTest, IsNewer)
{
    struct Row {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Row rows[] = {
        {"1.10", "1.9", true}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true}, {"1.2", "1.2.1", false}, {"x", "1.0", false}, {"2.0", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.candidate) + " vs " + row.current);
        EXPECT_EQ(AppVersion::isNewer(QString::fromUtf8(row.candidate), QString::fromUtf8(row.current)), row.newer);
    }
}

TEST(PrivacyStatusTest, FromSettings)
{
    using S = PrivacyStatus::Settings;
    struct Row {
        const char* name;
        S settings;
        PrivacyStatus expected;
    };
    const S claude{.engine = EngineKind::OnDevice, .formatterEnabled = true,
                   .formatterEngine = FormatterEngineKind::Claude, .claudeKeyPresent = true};
    S claudeDeep = claude;
    claudeDeep.deepContextEnabled = true;
    S claudeOff = claude;
    claudeOff.formatterEnabled = false;
    S fully = claudeDeep;
    fully.fullyOnDevice = true;
    fully.engine = EngineKind::ElevenLabsScribe;
    S noKey = claude;
    noKey.claudeKeyPresent = false;
    S numbersNoCommands = claude;
    numbersNoCommands.modeIsNumbers = true;
    S numbersCommands = numbersNoCommands;
    numbersCommands.spokenCommandsEnabled = true;
    const S scribe{.engine = EngineKind::ElevenLabsScribe};
    S scribeUnconsented = scribe;
    scribeUnconsented.elevenLabsConsented = false;
    S unconsentedClaude = claude;
    unconsentedClaude.anthropicConsented = false;
    const Row rows[] = {
        {"fully on device wins", fully, PrivacyStatus::onDevice()},
        {"on-device recogniser, Claude with key", claude, PrivacyStatus::cloud(false, true, false)},
        {"screen context follows deep context", claudeDeep, PrivacyStatus::cloud(false, true, true)},
        {"formatting off", claudeOff, PrivacyStatus::onDevice()},
        {"no Claude key", noKey, PrivacyStatus::onDevice()},
        {"numbers mode without spoken commands", numbersNoCommands, PrivacyStatus::onDevice()},
        {"numbers mode with spoken commands", numbersCommands, PrivacyStatus::cloud(false, true, false)},
        {"cloud recogniser, formatting off", scribe, PrivacyStatus::cloud(true, false, false)},
        {"cloud recogniser without consent", scribeUnconsented, PrivacyStatus::onDevice()},
        {"Claude without consent counts as on-device", unconsentedClaude, PrivacyStatus::onDevice()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PrivacyStatus::fromSettings(row.settings), row.expected);
    }
}

TEST(PrivacyStatusTest, Texts)
{
    struct Row {
        PrivacyStatus status;
        const char* detail;
        const char* menuLine;
    };
    const Row rows[] = {
        {PrivacyStatus::onDevice(), "この録音では音声・文章とも外に出ません", "🔒 オンデバイス完結"},
        {PrivacyStatus::cloud(true, false, false), "音声（Scribe）", "☁️ クラウド送信：音声（Scribe）"},
        {PrivacyStatus::cloud(false, true, true), "文章（Claude）＋画面文脈", "☁️ クラウド送信：文章（Claude）＋画面文脈"},
        {PrivacyStatus::cloud(true, true, true), "音声＋文章＋画面文脈", "☁️ クラウド送信：音声＋文章＋画面文脈"},
        {PrivacyStatus::cloud(false, false, true), "", "☁️ クラウド送信："},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.menuLine);
        EXPECT_EQ(row.status.detail(), QString::fromUtf8(row.detail));
        EXPECT_EQ(row.status.menuLine(), QString::fromUtf8(row.menuLine));
    }
    EXPECT_EQ(PrivacyStatus::evaluate(true, false, true), PrivacyStatus::onDevice());
    EXPECT_EQ(PrivacyStatus::evaluate(false, false, false), PrivacyStatus::cloud(true, false, false));
}

class AppDataDirectoryTest : public testing::TempDirTest {};

TEST_F(AppDataDirectoryTest, CreatesMissingParentsPrivateAndLeavesExistingFoldersAlone)
{
    const QString deep = path(QStringLiteral("a/b/Veskaro"));
    ASSERT_TRUE(AppDataDirectory::ensureOrThrow(deep).hasValue());
    for (const QString& p : {path(QStringLiteral("a")), path(QStringLiteral("a/b")), deep})
        EXPECT_EQ(QFileInfo(p).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                           QFileDevice::WriteUser | QFileDevice::ExeUser);
    QDir().mkpath(path(QStringLiteral("open")));
    QFile::setPermissions(path(QStringLiteral("open")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                            QFileDevice::ExeOther);
    const auto before = QFileInfo(path(QStringLiteral("open"))).permissions();
    EXPECT_TRUE(AppDataDirectory::ensure(path(QStringLiteral("open"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("open"))).permissions(), before);
    writeFile(QStringLiteral("file"), "x");
    EXPECT_FALSE(AppDataDirectory::ensure(path(QStringLiteral("file/sub"))));
}

TEST_F(AppDataDirectoryTest, FollowsXdgDataHome)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root().toUtf8());
    EXPECT_EQ(AppDataDirectory::path(), root() + QStringLiteral("/Veskaro"));
    EXPECT_EQ(AppDataDirectory::filePath(QStringLiteral("dictionary.json")), root() + QStringLiteral("/Veskaro/dictionary.json"));
    qputenv("XDG_DATA_HOME", saved);
}

class DeviceIdentityTest : public testing::TempDirTest {};

TEST_F(DeviceIdentityTest, ProductNameTrimmedOrFallback)
{
    writeFile(QStringLiteral("name"), "ThinkPad X1 Carbon Gen 11\n");
    EXPECT_EQ(DeviceIdentity::modelIdentifier(path(QStringLiteral("name"))), QStringLiteral("ThinkPad X1 Carbon Gen 11"));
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
        void await_suspend(std::coroutine_handle<> h) { *slot = h; }
        void await_resume() noexcept {}
    };
    int runs = 0;
    auto op = [&]() -> QCoro::Task<int> {
        ++runs;
        co_await Park{&parked};
        co_return runs;
    };
    auto first = flight.run(op);
    EXPECT_TRUE(flight.isRunning());
    auto second = flight.run(op);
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
