// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/on_device_formatter.h"
#include "platform/linux/linux_on_device_language_model.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

TEST(LinuxOnDeviceLanguageModelTest, ReportsTheModelUnavailableToTheFormatter)
{
    LinuxOnDeviceLanguageModel linuxModel;
    OnDeviceFormatter onLinux(linuxModel);
    EXPECT_FALSE(onLinux.isAvailable());
    EXPECT_EQ(onLinux.availabilityMessage(), QStringLiteral("オンデバイス言語モデルが利用できません"));
    const FormattingContext context{.contextWords = {QStringLiteral("海音寺")}};
    onLinux.prewarm(context);
    testing::Pending<Expected<QString, OnDeviceFormatterError>> task(onLinux.format(QStringLiteral("えーと明日は海音寺に行きます"), context));
    ASSERT_TRUE(task.done());
    ASSERT_FALSE(task.result().hasValue());
    EXPECT_EQ(task.result().error().kind, OnDeviceFormatterError::Kind::Unavailable);
    EXPECT_EQ(task.result().error().description(),
              QStringLiteral("オンデバイス言語モデルが使えません: オンデバイス言語モデルが利用できません"));
    EXPECT_FALSE(onLinux.didReusePrewarmedSession());
}

} // namespace
} // namespace veskaro
