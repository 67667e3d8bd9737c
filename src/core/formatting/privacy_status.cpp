// SPDX-License-Identifier: MIT
#include "core/formatting/privacy_status.h"

namespace veskaro {

PrivacyStatus PrivacyStatus::evaluate(bool recognitionOnDevice, bool textToCloud, bool screenToCloud)
{
    if (recognitionOnDevice && !textToCloud)
        return onDevice();
    return cloud(!recognitionOnDevice, textToCloud, screenToCloud);
}

PrivacyStatus PrivacyStatus::fromSettings(const Settings& s)
{
    if (s.fullyOnDevice)
        return onDevice();
    const bool audio = s.recognitionInCloud && s.recogniserConsented && s.thirdPartyAIAvailable;
    const FormatterEngineKind counted = (s.thirdPartyAIAvailable && s.anthropicConsented)
                                            ? s.formatterEngine
                                            : FormatterEngineKind::OnDevice;
    bool text = s.formatterEnabled && counted == FormatterEngineKind::Claude && s.claudeKeyPresent;
    if (s.modeIsNumbers)
        text = text && s.spokenCommandsEnabled;
    const bool screen = text && s.deepContextEnabled;
    if (!audio && !text)
        return onDevice();
    return cloud(audio, text, screen);
}

QString PrivacyStatus::glyph() const
{
    return m_cloud ? QStringLiteral("☁️") : QStringLiteral("🔒");
}

QString PrivacyStatus::title() const
{
    return m_cloud ? QStringLiteral("クラウド送信") : QStringLiteral("オンデバイス完結");
}

QString PrivacyStatus::detail() const
{
    if (!m_cloud)
        return QStringLiteral("この録音では音声・文章とも外に出ません");
    QString d;
    if (m_audio && m_text)
        d = QStringLiteral("音声＋文章");
    else if (m_audio)
        d = QStringLiteral("音声（Scribe）");
    else if (m_text)
        d = QStringLiteral("文章（Claude）");
    else
        return QString();
    if (m_screen)
        d += QStringLiteral("＋画面文脈");
    return d;
}

QString PrivacyStatus::menuLine() const
{
    return m_cloud ? QStringLiteral("☁️ クラウド送信：") + detail() : QStringLiteral("🔒 オンデバイス完結");
}

} // namespace veskaro
