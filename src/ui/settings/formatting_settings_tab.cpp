// SPDX-License-Identifier: MIT
#include "ui/settings/formatting_settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/formatting_settings_model.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

// Builds the page for formatting options and keeps it in step with AppSettings and the model.
// Pickers, check boxes and the address field write the user's changes out, and the model's changed
// signal leads to refresh(), which reads everything back. The section for a local model server is
// built only when the model has one, so code that uses its widgets first tests m_address. Showing
// the page also asks the model to refresh its local model state.
FormattingSettingsTab::FormattingSettingsTab(FormattingSettingsModel& model, HelpNavigator& help,
                                             std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    QWidget* row = nullptr;
    m_mode = picker(QStringLiteral("整形モード"), &row);
    auto* edit = new QPushButton(QStringLiteral("カスタムモードを編集…"));
    edit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    s1->addWidget(row);
    s1->addWidget(edit);
    // activated reports only the user's own choice, so refilling and selecting in refresh() don't
    // store a mode.
    connect(m_mode, &QComboBox::activated, this, [this, &s] { s.setSelectedModeID(m_mode->currentData().toString()); });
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
    // Unlike the pickers' activated, toggled reports changes made in code as well as clicks.
    connect(m_formatter, &QCheckBox::toggled, &s, &AppSettings::setFormatterEnabled);
    connect(m_digits, &QCheckBox::toggled, &s, &AppSettings::setNormalizeDigits);
    connect(m_emoji, &QCheckBox::toggled, &s, &AppSettings::setConvertSpokenEmoji);
    connect(m_symbols, &QCheckBox::toggled, &s, &AppSettings::setConvertSpokenSymbols);

    if (model.hasLocalModel()) {
        QVBoxLayout* s3 = section(content, QStringLiteral("端末内の言語モデル"));
        auto* addressRow = new QWidget;
        auto* line = new QHBoxLayout(addressRow);
        line->setContentsMargins(0, 0, 0, 0);
        auto* addressTitle = new QLabel(QStringLiteral("サーバーのアドレス"), addressRow);
        m_address = new QLineEdit(addressRow);
        m_address->setPlaceholderText(QStringLiteral("http://127.0.0.1:11434"));
        addressTitle->setBuddy(m_address);
        line->addWidget(addressTitle);
        line->addWidget(m_address, 1);
        m_addressRefused = warning(QString());
        // Stays hidden until applyAddress() has a refusal to show.
        m_addressRefused->setVisible(false);
        QWidget* kindRow = nullptr;
        m_serverKind = picker(QStringLiteral("サーバーの種類"), &kindRow);
        QWidget* modelRow = nullptr;
        m_localModel = picker(QStringLiteral("モデル"), &modelRow);
        m_localStatus = hint(QString());
        m_installHint = hint(QString());
        s3->addWidget(addressRow);
        s3->addWidget(m_addressRefused);
        s3->addWidget(kindRow);
        s3->addWidget(modelRow);
        s3->addWidget(m_localStatus);
        s3->addWidget(m_installHint);
        // editingFinished comes on Return and again when the field loses focus, even without an
        // edit, so applyAddress() has to cope with repeated calls.
        connect(m_address, &QLineEdit::editingFinished, this, &FormattingSettingsTab::applyAddress);
        connect(m_serverKind, &QComboBox::activated, this,
                [this] { m_model.setLocalServerKind(m_serverKind->currentData().toString()); });
        connect(m_localModel, &QComboBox::activated, this,
                [this] { m_model.setLocalModel(m_localModel->currentData().toString()); });
    }

    connect(&model, &SettingsPageModel::changed, this, &FormattingSettingsTab::refresh);
    refresh();
}

// Runs each time the page appears, including when its window is restored from minimised, so the
// local model state is asked for anew rather than only once at construction.
void FormattingSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.refreshLocalModel();
}

void FormattingSettingsTab::applyAddress()
{
    if (!m_address || m_address->text().trimmed() == m_model.localServerAddress())
        return;
    // The model judges the address, and the text it returns goes to the warning label.
    setOptionalText(m_addressRefused, m_model.setLocalServerAddress(m_address->text()));
}

void FormattingSettingsTab::refresh()
{
    const AppSettings& s = m_model.settings();
    // Filled again only when the choices changed: the page is rendered at
    // every change of the status too, and a list open under the pointer
    // would close.
    if (auto choices = m_model.modeChoices(); choices != m_modeChoices) {
        // After the move the local choices can no longer be relied on, so the loop below reads the
        // member.
        m_modeChoices = std::move(choices);
        const QSignalBlocker block(m_mode);
        m_mode->clear();
        for (const auto& choice : m_modeChoices) {
            // A separator takes a row of its own: with a divider before the third choice, the
            // separator is row 2 and that choice row 3. Rows therefore don't match positions in
            // m_modeChoices, and the selection goes by the stored tag.
            if (choice.dividerBefore)
                m_mode->insertSeparator(m_mode->count());
            m_mode->addItem(choice.label, choice.tag);
        }
    }
    // Outside the condition above, because the selected mode can change while the list of choices
    // stays the same.
    selectData(m_mode, s.selectedModeID());
    setChecked(m_formatter, s.formatterEnabled());
    setOptionalText(m_onDeviceHint, m_model.onDeviceHint());
    setChecked(m_digits, s.normalizeDigits());
    setChecked(m_emoji, s.convertSpokenEmoji());
    setChecked(m_symbols, s.convertSpokenSymbols());
    if (m_address) {
        // An address being typed is left alone, since a refresh can arrive at any moment and would
        // replace it with the stored one. Setting the text here doesn't emit editingFinished, so
        // applyAddress() isn't triggered.
        if (!m_address->hasFocus())
            m_address->setText(m_model.localServerAddress());
        // The choices are gathered as pairs of label and value and handed over together with the
        // current value, so one call updates both list and selection.
        QList<std::pair<QString, QVariant>> kinds;
        for (const auto& choice : FormattingSettingsModel::localServerKindChoices())
            kinds.append({choice.label, choice.value});
        setChoices(m_serverKind, kinds, m_model.localServerKind());
        QList<std::pair<QString, QVariant>> models;
        for (const auto& choice : m_model.localModelChoices())
            models.append({choice.label, choice.value});
        setChoices(m_localModel, models, m_model.localModel());
        m_localStatus->setText(m_model.localModelStatus());
        setOptionalText(m_installHint, m_model.localModelInstallHint());
    }
}

} // namespace veskaro
