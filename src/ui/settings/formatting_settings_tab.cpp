// SPDX-License-Identifier: MIT
#include "ui/settings/formatting_settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/app_controller.h"
#include "app/settings/formatting_settings_model.h"
#include "ui/help_link_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

FormattingSettingsTab::FormattingSettingsTab(FormattingSettingsModel& model, HelpNavigator& help,
                                             std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppController& c = model.controller();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    QWidget* row = nullptr;
    m_mode = picker(QStringLiteral("整形モード"), &row);
    auto* edit = new QPushButton(QStringLiteral("カスタムモードを編集…"));
    edit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    s1->addWidget(row);
    s1->addWidget(edit);
    connect(m_mode, &QComboBox::activated, this, [this, &c] { c.setSelectedModeID(m_mode->currentData().toString()); });
    connect(edit, &QPushButton::clicked, this, [this] { m_model.openCustomModesEditor(); });

    QVBoxLayout* s2 = section(content);
    m_formatter = toggle(QStringLiteral("AI整形（フィラー除去・句読点）"));
    m_onDeviceHint = hint(QString());
    m_digits = toggle(QStringLiteral("数字を算用数字に統一（漢数字→算用数字）"));
    m_emoji = toggle(QStringLiteral("「〇〇の絵文字」を絵文字に変換"));
    m_symbols = toggle(QStringLiteral("声で言った記号を記号に変換"));
    s2->addWidget(m_formatter);
    s2->addWidget(m_onDeviceHint);
    s2->addWidget(m_digits);
    s2->addWidget(hint(FormattingSettingsModel::kDigitsHint));
    s2->addWidget(m_emoji);
    s2->addWidget(hint(FormattingSettingsModel::kEmojiHint));
    s2->addWidget(m_symbols);
    s2->addWidget(hint(FormattingSettingsModel::kSymbolsHint));
    s2->addWidget(new HelpLinkRow(HelpTopic::FormatModes, help, openHelp));
    connect(m_formatter, &QCheckBox::toggled, &c, &AppController::setFormatterEnabled);
    connect(m_digits, &QCheckBox::toggled, &c, &AppController::setNormalizeDigits);
    connect(m_emoji, &QCheckBox::toggled, &c, &AppController::setConvertSpokenEmoji);
    connect(m_symbols, &QCheckBox::toggled, &c, &AppController::setConvertSpokenSymbols);

    connect(&model, &SettingsPageModel::changed, this, &FormattingSettingsTab::refresh);
    refresh();
}

void FormattingSettingsTab::refresh()
{
    const AppController& c = m_model.controller();
    {
        const QSignalBlocker block(m_mode);
        m_mode->clear();
        for (const auto& choice : m_model.modeChoices()) {
            if (choice.dividerBefore)
                m_mode->insertSeparator(m_mode->count());
            m_mode->addItem(choice.label, choice.tag);
        }
    }
    selectData(m_mode, c.selectedModeID());
    setChecked(m_formatter, c.formatterEnabled());
    setOptionalText(m_onDeviceHint, m_model.onDeviceHint());
    setChecked(m_digits, c.normalizeDigits());
    setChecked(m_emoji, c.convertSpokenEmoji());
    setChecked(m_symbols, c.convertSpokenSymbols());
}

} // namespace veskaro
