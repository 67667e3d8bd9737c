// SPDX-License-Identifier: MIT
// The restart command: saying "削除" twice in a row throws away everything
// said before it, with no marker word and no setting.
//
//   間違えた削除、削除今日は晴れ → 今日は晴れ
//   削除削除                    → (empty)
//
// Left alone: a single 削除, and 削除して削除 (words between the two).
#pragma once

#include <QString>

namespace veskaro::VoiceCommands {

[[nodiscard]] QString applyRestart(const QString& text);

} // namespace veskaro::VoiceCommands
