// SPDX-License-Identifier: MIT
#include "core/history/history_privacy.h"

#include <QStringList>

namespace veskaro {

QString HistoryPrivacy::glyph() const
{
    switch (m_kind) {
    case Kind::OnDevice:
        return QStringLiteral("\U0001F512"); // 🔒
    case Kind::Unknown:
        return QStringLiteral("\uFF1F"); // ？ full-width question mark
    case Kind::Cloud:
        break;
    }
    return QStringLiteral("\u2601\uFE0F"); // ☁️ with the emoji variation selector
}

QString HistoryPrivacy::symbolName() const
{
    switch (m_kind) {
    case Kind::OnDevice:
        return QStringLiteral("system-lock-screen");
    case Kind::Unknown:
        return QStringLiteral("dialog-question");
    case Kind::Cloud:
        break;
    }
    return QStringLiteral("weather-overcast");
}

QString HistoryPrivacy::title() const
{
    switch (m_kind) {
    case Kind::OnDevice:
        return QStringLiteral("オンデバイス完結");
    case Kind::Unknown:
        return QStringLiteral("記録なし");
    case Kind::Cloud:
        break;
    }
    return QStringLiteral("クラウド送信");
}

QString HistoryPrivacy::shortLabel() const
{
    switch (m_kind) {
    case Kind::OnDevice:
        return QStringLiteral("外部送信なし");
    case Kind::Unknown:
        return QStringLiteral("送信の記録なし");
    case Kind::Cloud:
        break;
    }
    if (m_audio && m_text)
        return QStringLiteral("音声・文章を送信");
    if (m_audio)
        return QStringLiteral("音声を送信");
    if (m_text)
        return QStringLiteral("文章を送信");
    return QStringLiteral("送信あり");
}

QString HistoryPrivacy::detail() const
{
    switch (m_kind) {
    case Kind::OnDevice:
        return QStringLiteral("この録音をしたときは、音声も文章も外部に送信していません。");
    case Kind::Unknown:
        return QStringLiteral("この録音には送信の有無を判断できる記録がありません（記録を残す前のバージョンで録音した・保存前に失敗した等）。"
                              "外部に出ていない確証がないため、\U0001F512 とは表示しません。");
    case Kind::Cloud:
        break;
    }
    QStringList sent;
    if (m_audio)
        sent << QStringLiteral("音声（ElevenLabs Scribe）");
    if (m_text)
        sent << QStringLiteral("文章（Claude）");
    QString note;
    if (m_audio && m_text)
        note = QStringLiteral("「ディープコンテキスト（画面の文脈で精度向上）」がONだった場合は、前面のアプリから読み取った文脈が文章の送信に含まれます（含めたかどうかは履歴に残っていません）。"
                              "以前のバージョンでは、そこから抜き出した語が音声の送信にも含まれていました。");
    else if (m_text)
        note = QStringLiteral("「ディープコンテキスト（画面の文脈で精度向上）」がONだった場合は、前面のアプリから読み取った文脈も同じ送信に含まれます（含めたかどうかは履歴に残っていません）。");
    else if (m_audio)
        note = QStringLiteral("以前のバージョンでは、「ディープコンテキスト（画面の文脈で精度向上）」がONだった場合は、前面のアプリから抜き出した語も、聞き取りの助けとして同じ送信に含まれていました（含めたかどうかは履歴に残っていません）。"
                              "いまのバージョンは、音声だけを送ります。");
    return QStringLiteral("この録音をしたときに ") + sent.join(QStringLiteral("と")) + QStringLiteral(" を外部へ送信しました。") + note;
}

} // namespace veskaro
