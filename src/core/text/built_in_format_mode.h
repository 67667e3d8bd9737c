// SPDX-License-Identifier: MIT
// The built-in formatting modes as the spoken commands name them: the mode a
// command such as 「アットマークメール」 switches to, and the display name its
// applied-command label shows (「モード:メール」). What a mode does to a text is
// the formatter's; the text stages need only the traits in ModeTraits.
#pragma once

#include <array>

#include <QString>

namespace veskaro {

enum class FormatMode { Standard, Mail, Chat, Memo, Meeting, Todo, Prompt, Numbers, Auto };

// The order in which the mode pickers list the built-in modes.
inline constexpr std::array<FormatMode, 9> kAllFormatModes{
    FormatMode::Standard, FormatMode::Mail,   FormatMode::Chat,    FormatMode::Memo, FormatMode::Meeting,
    FormatMode::Todo,     FormatMode::Prompt, FormatMode::Numbers, FormatMode::Auto};

namespace FormatModes {

[[nodiscard]] QString displayName(FormatMode mode);

} // namespace FormatModes
} // namespace veskaro
