// SPDX-License-Identifier: MIT
#include "core/formatting/claude_error.h"

#include "core/kit/cloud_failure_text.h"
#include "core/shell/key_ring.h"

namespace veskaro {

QString ClaudeError::description() const
{
    // Without a default case a compiler can warn when a new Kind is left out; a kind matching no
    // case falls through to the empty string at the end.
    switch (kind) {
    case Kind::Http:
        // The code and excerpt are passed on for the user's text; logSafeDescription() keeps only
        // the status.
        return cloud_failure_text::http(QStringLiteral("Anthropic"), status, {code, excerpt});
    case Kind::MissingApiKey:
        return QStringLiteral("Anthropic の APIキーが見つかりません（キーリング: ") + KeyRing::kAnthropicService +
               QStringLiteral("）");
    case Kind::BadResponse:
        return QStringLiteral("Anthropic のレスポンスを解析できませんでした");
    case Kind::InvalidJson:
        return QStringLiteral("Anthropic のレスポンスがJSONではありません");
    case Kind::Transport:
        // Zero counts as a network code too; only a negative value falls back to the free text in
        // detail.
        if (networkCode >= 0)
            return QStringLiteral("Anthropic: ") + cloud_failure_text::connectionFailed(networkCode);
        return QStringLiteral("Anthropic に接続できませんでした（") + detail + QStringLiteral("）");
    case Kind::TimedOut:
        return QStringLiteral("Anthropic の応答がないまま時間切れになりました。ネットワークのつながりを確かめて、もう一度お試しください");
    case Kind::InsecureEndpoint:
        return QStringLiteral("Anthropic の接続先が https ではないため送信しませんでした");
    }
    return {};
}

QString ClaudeError::logSafeDescription() const
{
    switch (kind) {
    case Kind::Http:
        // Nothing of the reply: a service may quote what it was sent (the
        // key, words of the dictation) in its message or even its type.
        return QStringLiteral("Anthropic APIエラー (HTTP ") + QString::number(status) + QStringLiteral(")");
    case Kind::MissingApiKey:
        return QStringLiteral("Anthropic APIキー未登録");
    case Kind::BadResponse:
        return QStringLiteral("Anthropic 応答の解析に失敗");
    case Kind::InvalidJson:
        // The log takes detail word for word here and under Transport, so whatever fills it has to
        // keep to the rule stated for Http. For this kind description() leaves it out.
        return QStringLiteral("Anthropic 応答がJSONではない（") + detail + QStringLiteral("）");
    case Kind::Transport:
        // Here detail is used whatever networkCode holds, while description() prefers the code
        // when there is one.
        return QStringLiteral("Anthropic 通信エラー（") + detail + QStringLiteral("）");
    case Kind::TimedOut:
        return QStringLiteral("Anthropic 応答タイムアウト");
    case Kind::InsecureEndpoint:
        return QStringLiteral("Anthropic 接続先が https でも loopback でもないため送信中止");
    }
    return {};
}

} // namespace veskaro
