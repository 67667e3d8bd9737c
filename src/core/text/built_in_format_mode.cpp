// SPDX-License-Identifier: MIT
#include "core/text/built_in_format_mode.h"

namespace veskaro::FormatModes {

// Gives a mode's Japanese name by using its enumerator's position as the table index, so a mode
// added or moved in FormatMode needs the same change in kNames.
QString displayName(FormatMode mode)
{
    // In the order of the cases.
    static const std::array<QString, 9> kNames{
        QStringLiteral("標準（忠実整形）"), QStringLiteral("メール"),       QStringLiteral("チャット"),
        QStringLiteral("メモ"),             QStringLiteral("打ち合わせメモ"), QStringLiteral("TODO抽出"),
        QStringLiteral("AIプロンプト"),     QStringLiteral("数字（表計算）"), QStringLiteral("自動（アプリで切替）"),
    };
    return kNames[static_cast<std::size_t>(mode)];
}

} // namespace veskaro::FormatModes
