// SPDX-License-Identifier: MIT
#include "core/audio/audio_recorder_error.h"

namespace veskaro {

// Chooses the user's sentence by kind alone; the log variant builds on it and adds the detail. The
// switch has no default, so compilers can warn when a new kind lacks a text.
QString AudioRecorderError::description() const
{
    switch (kind) {
    case Kind::StartTimedOut:
        return QStringLiteral("マイクの開始がタイムアウトしました（オーディオシステムが応答していません）");
    case Kind::FolderUnavailable:
        return QStringLiteral("録音を保存するフォルダに書き込めません（履歴フォルダの場所と権限を確認してください）");
    case Kind::FileNotCreated:
        return QStringLiteral("録音ファイルを作成できませんでした（履歴フォルダの空き容量と権限を確認してください）");
    case Kind::DeviceUnavailable:
        return QStringLiteral("マイクを開始できませんでした（マイクの接続とサウンドの設定を確認してください）");
    case Kind::DeviceLost:
        return QStringLiteral("録音中にマイクが使えなくなりました（ここまでの録音は保存しました）");
    }
    return {};
}

// With the detail "timeout" the text ends in " [timeout]"; an empty detail adds no brackets.
QString AudioRecorderError::logSafeDescription() const
{
    const QString base = description();
    return detail.isEmpty() ? base : base + QStringLiteral(" [") + detail + QStringLiteral("]");
}

} // namespace veskaro
