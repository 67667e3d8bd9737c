// SPDX-License-Identifier: MIT
#include "core/formatting/claude_error.h"

#include "core/shell/key_ring.h"

namespace veskaro {

QString ClaudeError::description() const
{
    switch (kind) {
    case Kind::Http:
        return QStringLiteral("Anthropic APIエラー (HTTP ") + QString::number(status) + QStringLiteral("): ") + excerpt;
    case Kind::MissingApiKey:
        return QStringLiteral("Anthropic の APIキーが見つかりません（キーリング: ") + KeyRing::kAnthropicService +
               QStringLiteral("）");
    case Kind::BadResponse:
        return QStringLiteral("Anthropic のレスポンスを解析できませんでした");
    case Kind::InvalidJson:
        return QStringLiteral("Anthropic のレスポンスがJSONではありません");
    case Kind::Transport:
        return QStringLiteral("Anthropic に接続できませんでした（") + detail + QStringLiteral("）");
    case Kind::TimedOut:
        return QStringLiteral("Anthropic の応答がタイムアウトしました");
    case Kind::InsecureEndpoint:
        return QStringLiteral("Anthropic の接続先が https ではないため送信しませんでした");
    }
    return {};
}

QString ClaudeError::logSafeDescription() const
{
    switch (kind) {
    case Kind::Http:
        return QStringLiteral("Anthropic APIエラー (HTTP ") + QString::number(status) + QStringLiteral(")");
    case Kind::MissingApiKey:
        return QStringLiteral("Anthropic APIキー未登録");
    case Kind::BadResponse:
        return QStringLiteral("Anthropic 応答の解析に失敗");
    case Kind::InvalidJson:
        return QStringLiteral("Anthropic 応答がJSONではない（") + detail + QStringLiteral("）");
    case Kind::Transport:
        return QStringLiteral("Anthropic 通信エラー（") + detail + QStringLiteral("）");
    case Kind::TimedOut:
        return QStringLiteral("Anthropic 応答タイムアウト");
    case Kind::InsecureEndpoint:
        return QStringLiteral("Anthropic 接続先が https でも loopback でもないため送信中止");
    }
    return {};
}

} // namespace veskaro
