// SPDX-License-Identifier: MIT
#include "ui/settings/privacy_settings_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/privacy_settings_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

// Builds the Privacy page: one switch that writes the setting directly, and a read-only status
// that the model works out. The model's changed signal runs refresh(), which updates both.
PrivacySettingsTab::PrivacySettingsTab(PrivacySettingsModel& model, HelpNavigator& help,
                                       std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    m_privacyMode = toggle(QStringLiteral("プライバシーモード"));
    s1->addWidget(m_privacyMode);
    s1->addWidget(hint(PrivacySettingsModel::kModeHint));
    connect(m_privacyMode, &QCheckBox::toggled, &s, &AppSettings::setFullyOnDevice);

    QVBoxLayout* s2 = section(content, QStringLiteral("現在の状態"));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    // The labels start without a parent; adding their line to the section's layout gives them the
    // group box as parent.
    m_glyph = WindowText::label(QString(), VeskaroFont::body(), nullptr);
    m_title = WindowText::label(QString(), VeskaroFont::body(), nullptr);
    line->addWidget(m_glyph);
    line->addWidget(m_title);
    line->addStretch(1);
    s2->addLayout(line);
    m_detail = hint(QString());
    s2->addWidget(m_detail);
    s2->addWidget(new HelpLinkRow(HelpTopic::Privacy, help, openHelp));

    connect(&model, &SettingsPageModel::changed, this, &PrivacySettingsTab::refresh);
    // Fills the glyph, title and detail, which are created empty above.
    refresh();
}

void PrivacySettingsTab::refresh()
{
    // Blocks the box's signal while setting it, so showing the stored value does not call
    // setFullyOnDevice() again.
    setChecked(m_privacyMode, m_model.settings().fullyOnDevice());
    // One status value supplies all three texts, so glyph, title and detail describe the same
    // moment.
    const auto status = m_model.status();
    m_glyph->setText(status.glyph);
    m_title->setText(status.title);
    m_detail->setText(status.detail);
}

} // namespace veskaro
