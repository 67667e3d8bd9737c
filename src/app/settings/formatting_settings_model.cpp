// SPDX-License-Identifier: MIT
#include "app/settings/formatting_settings_model.h"

#include "app/app_controller.h"

namespace veskaro {

FormattingSettingsModel::FormattingSettingsModel(AppController& controller, Services services, QObject* parent)
    : SettingsPageModel(controller, parent), m_services(std::move(services))
{
}

QList<FormattingSettingsModel::ModeChoice> FormattingSettingsModel::modeChoices() const
{
    QList<ModeChoice> out;
    for (FormatMode mode : kAllFormatModes)
        out.append({FormatModes::rawValue(mode), FormatModes::iconEmoji(mode) + QLatin1Char(' ') + FormatModes::displayName(mode)});
    bool first = true;
    for (const CustomFormatMode& mode : controller().customModes()) {
        out.append({mode.selectionID(), mode.iconEmoji + QLatin1Char(' ') + mode.name, first});
        first = false;
    }
    return out;
}

std::optional<QString> FormattingSettingsModel::onDeviceHint() const
{
    const AppController& c = controller();
    if (!c.formatterEnabled() || c.effectiveFormatterEngine() != FormatterEngineKind::OnDevice ||
        !m_services.onDeviceUnavailableText)
        return std::nullopt;
    const std::optional<QString> reason = m_services.onDeviceUnavailableText();
    if (!reason)
        return std::nullopt;
    return QStringLiteral("⚠ ") + *reason + QStringLiteral(" → 整形はスキップされます");
}

void FormattingSettingsModel::openCustomModesEditor()
{
    if (m_services.openWindow)
        m_services.openWindow(QStringLiteral("custom-modes-editor"));
}

} // namespace veskaro
