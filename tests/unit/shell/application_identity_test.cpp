// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/shell/application_identity.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

TEST(ApplicationIdentityTest, NamesLinuxApplicationsAsTheTablesDo)
{
    using ApplicationIdentity::LinuxIdentity;
    struct Row {
        const char* name;
        LinuxIdentity identity;
        std::optional<QString> appId;
    };
    const Row rows[] = {
        {"Firefox ESR by window class", {{}, {}, u"Navigator"_s, u"firefox-esr"_s}, u"org.mozilla.firefox"_s},
        {"Slack as a Flatpak", {u"com.slack.Slack"_s, {}, u"slack"_s, u"Slack"_s}, u"com.tinyspeck.slackmacgap"_s},
        {"Evolution routes as mail", {{}, u"org.gnome.Evolution"_s, {}, {}}, u"com.apple.mail"_s},
        {"unknown program keeps its desktop id", {{}, u"org.example.Editor"_s, u"editor"_s, u"Editor"_s},
         u"org.example.Editor"_s},
        {"unknown program by class", {{}, {}, u"xterm"_s, u"XTerm"_s}, u"XTerm"_s},
        {"a class that is no name stays out of the log", {{}, {}, u"a b\n"_s, u"名前"_s}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApplicationIdentity::identify(row.identity).appId, row.appId);
    }
}

} // namespace
} // namespace veskaro
