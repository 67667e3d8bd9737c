// SPDX-License-Identifier: MIT
#include "ui/settings/advanced_settings_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/advanced_settings_model.h"
#include "app/settings/app_settings.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/api_key_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

// Builds a settings page of three sections and keeps its controls in step with the model. A choice
// by the user runs a lambda that writes to AppSettings or to the model, and the model's changed
// signal leads to refresh(), which reads the values back into the widgets. The constructor creates
// the widgets before it connects changed and calls refresh() itself, so refresh() can use the
// pointers without checks. The device and formatter lists stay empty until that first call.
AdvancedSettingsTab::AdvancedSettingsTab(AdvancedSettingsModel& model, HelpNavigator& help,
                                         std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content, QStringLiteral("認識エンジン"));
    // Each picker() call hands back its row through this one pointer, so a row has to be added to
    // its section before the next call replaces it.
    QWidget* row = nullptr;
    m_engine = picker(QStringLiteral("認識エンジン"), &row);
    for (const auto& choice : model.engineChoices())
        m_engine->addItem(choice.label, choice.kind.rawValue());
    m_engineHint = hint(QString());
    s1->addWidget(row);
    s1->addWidget(m_engineHint);
    // activated comes only from the user's choice, not from an index set in code, so the
    // selections made in refresh() don't write back to the settings. Capturing s by reference
    // binds the AppSettings object itself, which must outlive this page.
    connect(m_engine, &QComboBox::activated, this,
            [this, &s] { s.setEngineKind(EngineKind(m_engine->currentData().toString())); });
    m_threads = picker(QStringLiteral("端末内認識のスレッド数"), &row);
    for (const auto& choice : AdvancedSettingsModel::threadChoices())
        m_threads->addItem(choice.label, choice.threads);
    s1->addWidget(row);
    s1->addWidget(hint(QStringLiteral("多いほど速く認識しますが、ほかの作業が重くなります。")));
    connect(m_threads, &QComboBox::activated, this,
            [this] { m_model.setRecognitionThreads(m_threads->currentData().toInt()); });
    m_device = picker(QStringLiteral("認識に使う装置"), &row);
    s1->addWidget(row);
    s1->addWidget(hint(QStringLiteral("自動は GPU（独立、内蔵の順）を選び、なければ CPU で認識します。GPU で失敗したときは CPU で認識し直します。")));
    connect(m_device, &QComboBox::activated, this,
            [this] { m_model.setRecognitionDevice(m_device->currentData().toString()); });

    QVBoxLayout* s2 = section(content, QStringLiteral("整形エンジン"));
    m_formatter = picker(QStringLiteral("整形エンジン"), &row);
    m_formatterHint = hint(QString());
    s2->addWidget(row);
    s2->addWidget(m_formatterHint);
    connect(m_formatter, &QComboBox::activated, this,
            [this, &s] { s.setFormatterEngine(FormatterEngineKind(m_formatter->currentData().toInt())); });

    QVBoxLayout* s3 = section(content, QStringLiteral("APIキー（クラウド用）"));
    s3->addWidget(new ApiKeyRow(model.elevenLabsKey()));
    // One widget holds the warning and both buttons, so refresh() can show or hide the whole offer
    // with a single call.
    m_engineSwitchOffer = new QWidget;
    {
        auto* box = new QVBoxLayout(m_engineSwitchOffer);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(warning(AdvancedSettingsModel::kEngineSwitchOffer));
        auto* buttons = new QHBoxLayout;
        auto* accept = new QPushButton(QStringLiteral("クラウド認識に切り替える"));
        auto* decline = new QPushButton(QStringLiteral("今はしない"));
        buttons->addWidget(accept);
        buttons->addWidget(decline);
        buttons->addStretch(1);
        box->addLayout(buttons);
        connect(accept, &QPushButton::clicked, this, [this] { m_model.acceptEngineSwitch(); });
        connect(decline, &QPushButton::clicked, this, [this] { m_model.declineEngineSwitch(); });
    }
    s3->addWidget(m_engineSwitchOffer);
    s3->addWidget(new ApiKeyRow(model.anthropicKey()));
    s3->addWidget(hint(AdvancedSettingsModel::kKeysHint));
    s3->addWidget(new HelpLinkRow(HelpTopic::Privacy, help, openHelp));

    connect(&model, &SettingsPageModel::changed, this, &AdvancedSettingsTab::refresh);
    refresh();
}

void AdvancedSettingsTab::refresh()
{
    const AppSettings& s = m_model.settings();
    selectData(m_engine, s.engineKind().rawValue());
    m_engine->setEnabled(m_model.enginePickerEnabled());
    setOptionalText(m_engineHint, m_model.engineHint());
    selectData(m_threads, m_model.recognitionThreads());
    {
        // clear() and the first addItem() both move the current index; the block keeps the signals
        // for that from listeners until the list is complete.
        const QSignalBlocker block(m_device);
        m_device->clear();
        for (const auto& choice : m_model.deviceChoices())
            m_device->addItem(choice.label, choice.value);
    }
    // Must follow the refill, since clear() dropped the earlier selection.
    selectData(m_device, m_model.recognitionDevice());
    m_engineSwitchOffer->setVisible(m_model.engineSwitchOffered());

    {
        const QSignalBlocker block(m_formatter);
        m_formatter->clear();
        for (const auto& choice : m_model.formatterChoices()) {
            // Stored as an int because the selection below and the activated lambda both use the
            // int form of the kind.
            m_formatter->addItem(choice.label, int(choice.kind));
            // Listed but not choosable; a stored choice still shows as selected.
            if (!choice.selectable) {
                // The item just added is the last, so its row is the count less one: row 2 once
                // three items are in. The cast succeeds for a combo box's default model.
                if (auto* items = qobject_cast<QStandardItemModel*>(m_formatter->model()))
                    items->item(m_formatter->count() - 1)->setEnabled(false);
            }
        }
    }
    selectData(m_formatter, int(s.formatterEngine()));
    m_formatter->setEnabled(m_model.formatterPickerEnabled());
    setOptionalText(m_formatterHint, m_model.formatterHint());
}

} // namespace veskaro
