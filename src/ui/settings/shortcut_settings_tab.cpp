// SPDX-License-Identifier: MIT
#include "ui/settings/shortcut_settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/shortcut_settings_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

ShortcutSettingsTab::ShortcutSettingsTab(ShortcutSettingsModel& model, HelpNavigator& help,
                                         std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    QWidget* row = nullptr;
    m_toggle = picker(QStringLiteral("録音の開始/停止キー"), &row);
    m_toggleConflict = hint(QString());
    m_toggleAlt = hint(QString());
    m_micKey = toggle(ShortcutSettingsModel::kMicKeyToggle);
    m_micKeyFailure = hint(QString());
    for (QWidget* w : std::initializer_list<QWidget*>{row, m_toggleConflict, m_toggleAlt, m_micKey, m_micKeyFailure})
        s1->addWidget(w);
    s1->addWidget(hint(ShortcutSettingsModel::kMicKeyHint));
    connect(m_toggle, &QComboBox::activated, this,
            [this, &s] { s.setToggleHotkey(ToggleHotkey(m_toggle->currentData().toInt())); });
    connect(m_micKey, &QCheckBox::toggled, &s, &AppSettings::setMicKeyEnabled);

    QVBoxLayout* s2 = section(content);
    m_pushToTalk = toggle(QStringLiteral("長押しで録音（Push-to-Talk）"));
    m_pushToTalkKey = picker(QStringLiteral("長押しに使うキー"), &m_pushToTalkRow);
    m_pushToTalkFn = hint(QString());
    m_register = new QPushButton;
    m_register->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_pushToTalkAlt = hint(QString());
    m_pushToTalkMoves = warning(QString());
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pushToTalk, m_pushToTalkMoves, m_pushToTalkRow, m_pushToTalkFn, m_register,
                                        m_pushToTalkAlt})
        s2->addWidget(w);
    s2->addWidget(new HelpLinkRow(HelpTopic::Shortcuts, help, openHelp));
    connect(m_pushToTalk, &QCheckBox::toggled, &s, &AppSettings::setPushToTalkEnabled);
    connect(m_pushToTalkKey, &QComboBox::activated, this,
            [this, &s] { s.setPushToTalkKey(PushToTalkKey(m_pushToTalkKey->currentData().toInt())); });
    connect(m_register, &QPushButton::clicked, this, [this] { m_model.openKeyCapture(); });

    QVBoxLayout* s3 = section(content);
    m_copyLatest = picker(QStringLiteral("いちばん新しい履歴をコピーするキー"), &row);
    m_copyConflict = hint(QString());
    m_copyAlt = hint(QString());
    m_copyPasteKey = hint(QString());
    for (QWidget* w : std::initializer_list<QWidget*>{row, m_copyConflict, m_copyAlt, m_copyPasteKey})
        s3->addWidget(w);
    s3->addWidget(hint(ShortcutSettingsModel::kCopyLatestHint));
    connect(m_copyLatest, &QComboBox::activated, this,
            [this, &s] { s.setCopyLatestHotkey(CopyLatestHotkey(m_copyLatest->currentData().toInt())); });

    QVBoxLayout* s4 = section(content);
    m_spokenCommands = toggle(QStringLiteral("音声コマンドを有効にする"));
    s4->addWidget(m_spokenCommands);
    auto* list = new QWidget;
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    for (const QString& line : ShortcutSettingsModel::spokenCommandLines()) {
        if (line.isEmpty()) {
            auto* divider = new QFrame(list);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            lines->addWidget(divider);
        } else {
            lines->addWidget(WindowText::secondary(line, list, /*wrap=*/true));
        }
    }
    s4->addWidget(list);
    s4->addWidget(new HelpLinkRow(HelpTopic::SpokenCommands, help, openHelp));
    connect(m_spokenCommands, &QCheckBox::toggled, &s, &AppSettings::setSpokenCommandsEnabled);

    connect(&model, &SettingsPageModel::changed, this, &ShortcutSettingsTab::refresh);
    refresh();
}

void ShortcutSettingsTab::refresh()
{
    const AppSettings& s = m_model.settings();
    QList<std::pair<QString, QVariant>> toggles;
    for (ToggleHotkey k : m_model.toggleChoices())
        toggles.append({m_model.toggleChoiceLabel(k), int(k)});
    setChoices(m_toggle, toggles, int(s.toggleHotkey()));
    setOptionalText(m_toggleConflict, m_model.toggleConflictHint());
    setOptionalText(m_toggleAlt, m_model.toggleAltHint());
    setChecked(m_micKey, s.micKeyEnabled());
    setOptionalText(m_micKeyFailure, m_model.micKeyFailureHint());

    setChecked(m_pushToTalk, s.pushToTalkEnabled());
    const bool ptt = m_model.showsPushToTalkOptions();
    m_pushToTalkRow->setVisible(ptt);
    m_register->setVisible(ptt);
    QList<std::pair<QString, QVariant>> keys;
    for (PushToTalkKey k : m_model.pushToTalkChoices())
        keys.append({PushToTalkKeys::displayName(k), int(k)});
    setChoices(m_pushToTalkKey, keys, int(s.pushToTalkKey()));
    m_pushToTalkFn->setText(m_model.pushToTalkFnNote());
    m_pushToTalkFn->setVisible(ptt);
    m_register->setText(m_model.registerKeyButtonTitle());
    setOptionalText(m_pushToTalkAlt, m_model.pushToTalkAltHint());
    setOptionalText(m_pushToTalkMoves, m_model.pushToTalkMovesHint());

    QList<std::pair<QString, QVariant>> copies;
    for (CopyLatestHotkey k : m_model.copyLatestChoices())
        copies.append({m_model.copyLatestChoiceLabel(k), int(k)});
    setChoices(m_copyLatest, copies, int(s.copyLatestHotkey()));
    setOptionalText(m_copyConflict, m_model.copyLatestConflictHint());
    setOptionalText(m_copyAlt, m_model.copyLatestAltHint());
    setOptionalText(m_copyPasteKey, m_model.copyLatestPasteKeyHint());
    setChecked(m_spokenCommands, s.spokenCommandsEnabled());
}

} // namespace veskaro
