// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "ui/common/veskaro_style.h"

namespace veskaro {
namespace {

TEST(VeskaroColorTest, VariantsFollowThePalette)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(10, 10, 10));
    QPalette flat;
    flat.setColor(QPalette::Window, QColor(128, 128, 128));
    flat.setColor(QPalette::WindowText, QColor(128, 128, 128));

    EXPECT_EQ(VeskaroColor::warningText(dark), QColor(0xFF, 0x89, 0x1F));
    EXPECT_EQ(VeskaroColor::successText(dark), QColor(0x00, 0xC4, 0x31));
    EXPECT_EQ(VeskaroColor::errorText(dark), QColor(0xFF, 0x85, 0x87));
    EXPECT_NEAR(VeskaroColor::secondaryText(dark).redF(), 0.8, 0.005);
    EXPECT_EQ(VeskaroColor::warningText(light), QColor(0x8F, 0x43, 0x00));
    EXPECT_EQ(VeskaroColor::successText(light), QColor(0x00, 0x66, 0x1A));
    EXPECT_EQ(VeskaroColor::errorText(light), QColor(0xB5, 0x00, 0x04));
    EXPECT_NEAR(VeskaroColor::secondaryText(light).greenF(), 0.3, 0.005);
    EXPECT_EQ(VeskaroColor::appearanceOf(flat), Appearance::Light);
}

TEST(VeskaroFontTest, SharedInstancesWithTheirSizes)
{
    EXPECT_EQ(&VeskaroFont::body(), &VeskaroFont::body());
    EXPECT_EQ(VeskaroFont::bigNumber().pixelSize(), 30);
    EXPECT_EQ(VeskaroFont::bigNumber().weight(), QFont::Bold);
    EXPECT_EQ(VeskaroFont::documentTitle().pixelSize(), 20);
    EXPECT_EQ(VeskaroFont::panelText().weight(), QFont::Medium);
    EXPECT_EQ(VeskaroFont::monoSecondary().pixelSize(), 14);
}

} // namespace
} // namespace veskaro
