// SPDX-License-Identifier: MIT
// The automatic mode: picks mail, chat, memo or prompt from the application
// that will receive the text (its identifier, then its name) and, for web
// browsers only, from the focused window's title. Application identifiers are
// those of the routing tables ("com.apple.mail" …); the workspace layer maps
// a Linux window's identity onto them.
//   ("jp.naver.line.mac", –, –)            → chat
//   ("com.apple.Safari", –, "受信トレイ - Gmail") → mail
// The title of an application that is not a browser is never looked at.
#pragma once

#include <optional>

#include <QString>

#include "core/formatting/format_mode.h"

namespace veskaro::ModeRouter {

[[nodiscard]] std::optional<FormatMode> autoMode(const std::optional<QString>& appId,
                                                 const std::optional<QString>& appName,
                                                 const std::optional<QString>& windowTitle);

// The steps, exposed for the tests of each table.
[[nodiscard]] std::optional<FormatMode> appMode(const std::optional<QString>& appId,
                                                const std::optional<QString>& appName);
[[nodiscard]] bool isBrowser(const std::optional<QString>& appId, const std::optional<QString>& appName);
[[nodiscard]] std::optional<FormatMode> titleMode(const std::optional<QString>& title);

} // namespace veskaro::ModeRouter
