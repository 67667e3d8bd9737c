// SPDX-License-Identifier: MIT
#include "ui/settings/general_settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/settings/general_settings_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/help/help_link_row.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using namespace SettingsForm;

// Builds the General page as a column of sections and keeps its controls in step with the stored
// settings. The constructor creates and wires the widgets, then calls refresh(). From then on a
// user's change goes from a control to an AppSettings setter or a model call, and the model's
// changed signal leads back to refresh(), which copies the stored state into the controls. That
// copying goes through helpers that block the controls' signals, so it never writes back. The
// application rows are rebuilt from refresh() only when the list differs, while the add menu is
// filled each time it is about to open.
GeneralSettingsTab::GeneralSettingsTab(GeneralSettingsModel& model, HelpNavigator& help,
                                       std::function<void()> openHelp, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    // Some lambdas below capture this reference. They then refer to the settings object itself,
    // not to the local name, so they work after the constructor returns for as long as that object
    // lives.
    AppSettings& s = model.settings();
    QWidget* content = pageOf(this);

    QVBoxLayout* s1 = section(content);
    m_launch = toggle(QStringLiteral("ログイン時に自動起動"));
    s1->addWidget(m_launch);
    // Goes through the model, while the page's other switches are connected straight to
    // AppSettings setters.
    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) { m_model.setLaunchAtLogin(on); });

    QVBoxLayout* s2 = section(content, QStringLiteral("録音中の表示・音"));
    m_sounds = toggle(QStringLiteral("開始・終了の効果音"));
    m_wireless = toggle(QStringLiteral("Bluetooth の機器に出しているときは鳴らさない"));
    m_wirelessHint = hint(GeneralSettingsModel::kWirelessHint);
    m_panel = toggle(QStringLiteral("録音中の波形パネル"));
    // The row holding both label and box is kept as a member, so refresh() can hide the two
    // together.
    m_style = picker(QStringLiteral("録音中のパネルの見た目"), &m_styleRow);
    // The enum value is stored as an int in the item's data. selectData() must look it up as an
    // int too, and the handler below casts it back.
    for (const auto& [style, label] : GeneralSettingsModel::panelStyleChoices())
        m_style->addItem(label, int(style));
    m_panelHint = hint(GeneralSettingsModel::kPanelHint);
    m_livePreview = toggle(QStringLiteral("認識中のテキストを表示（下書きは端末内で作ります）"));
    m_mute = toggle(QStringLiteral("録音中は他のアプリの音を消す"));
    // The order of this list is the order on the page.
    for (QWidget* w : std::initializer_list<QWidget*>{m_sounds, m_wireless, m_wirelessHint, m_panel, m_styleRow,
                                                      m_panelHint, m_livePreview, m_mute})
        s2->addWidget(w);
    s2->addWidget(new HelpLinkRow(HelpTopic::RecordAndInsert, help, openHelp));
    connect(m_sounds, &QCheckBox::toggled, &s, &AppSettings::setFeedbackSoundsEnabled);
    connect(m_wireless, &QCheckBox::toggled, &s, &AppSettings::setSilenceSoundsOnWirelessOutput);
    connect(m_panel, &QCheckBox::toggled, &s, &AppSettings::setWaveformPanelEnabled);
    // activated is emitted for a choice made by the user, not for an index set by code, so the
    // selection made in refresh() does not come back here.
    connect(m_style, &QComboBox::activated, this,
            [this, &s] { s.setWaveformPanelStyle(WaveformPanelStyle(m_style->currentData().toInt())); });
    connect(m_livePreview, &QCheckBox::toggled, &s, &AppSettings::setLivePreviewEnabled);
    connect(m_mute, &QCheckBox::toggled, &s, &AppSettings::setMuteWhileRecording);

    QVBoxLayout* s3 = section(content, QStringLiteral("入力欄を確かめられないときも貼り付けるアプリ"));
    // A container of its own lets rebuildAppRows() replace the rows without disturbing the button
    // and hint that follow them in the section.
    m_appRows = new QWidget;
    m_appRowsLayout = new QVBoxLayout(m_appRows);
    m_appRowsLayout->setContentsMargins(0, 0, 0, 0);
    s3->addWidget(m_appRows);
    // A push button sizes itself for its menu's arrow; a tool button drew
    // the arrow over its label.
    auto* add = new QPushButton(QStringLiteral("アプリを追加"));
    // In a dialog, push buttons are auto-default unless told otherwise, and Return would then
    // press this one when it has the focus.
    add->setAutoDefault(false);
    // setMenu() does not take ownership, so the menu is made a child of the button and goes away
    // with it.
    m_addMenu = new QMenu(add);
    add->setMenu(m_addMenu);
    // The running applications are listed when the menu opens.
    connect(m_addMenu, &QMenu::aboutToShow, this, &GeneralSettingsTab::fillAddMenu);
    s3->addWidget(add, 0, Qt::AlignLeft);
    s3->addWidget(hint(GeneralSettingsModel::kUnverifiedPasteHint));

    QVBoxLayout* s4 = section(content, QStringLiteral("履歴"));
    // A local is enough here, as this row is never hidden.
    QWidget* retentionRow = nullptr;
    m_retention = picker(QStringLiteral("履歴の保存期間"), &retentionRow);
    for (const auto& [value, label] : GeneralSettingsModel::retentionChoices())
        m_retention->addItem(label, value);
    m_historyCopy = toggle(QStringLiteral("録音履歴を開いたら、いちばん新しい文字をクリップボードに入れる"));
    m_historyCopyHint = hint(GeneralSettingsModel::kHistoryCopyHint);
    s4->addWidget(retentionRow);
    s4->addWidget(m_historyCopy);
    s4->addWidget(m_historyCopyHint);
    s4->addWidget(new HelpLinkRow(HelpTopic::Records, help, openHelp));
    s4->addWidget(hint(GeneralSettingsModel::kHistoryFooter));
    connect(m_retention, &QComboBox::activated, this,
            [this, &s] { s.setHistoryRetentionDays(m_retention->currentData().toInt()); });
    connect(m_historyCopy, &QCheckBox::toggled, &s, &AppSettings::setCopyLatestOnHistoryOpen);

    QVBoxLayout* s5 = section(content, QStringLiteral("フォルダ同期"));
    m_sync = toggle(QStringLiteral("同期フォルダで同期"));
    // Created here but added below m_syncProblem, so a sync problem is shown above the size
    // warning.
    m_syncWarning = warning(GeneralSettingsModel::kSyncSizeWarning);
    s5->addWidget(m_sync);
    auto* folderRow = new QWidget;
    auto* folderLine = new QHBoxLayout(folderRow);
    folderLine->setContentsMargins(0, 0, 0, 0);
    // Starts empty, and refresh() fills in the folder text.
    m_syncFolder = WindowText::label(QString(), VeskaroFont::body(), folderRow);
    m_syncFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_syncFolder->setWordWrap(true);
    auto* chooseFolder = new QPushButton(QStringLiteral("フォルダを選ぶ…"), folderRow);
    // Asked once, while the page is built. refresh() does not update it, so the model must already
    // know by then whether a folder can be chosen.
    chooseFolder->setEnabled(model.hasSyncFolderChoice());
    folderLine->addWidget(m_syncFolder, 1);
    folderLine->addWidget(chooseFolder);
    s5->addWidget(folderRow);
    m_syncProblem = warning(QString());
    s5->addWidget(m_syncProblem);
    s5->addWidget(m_syncWarning);
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        // The model supplies the current folder and receives the answer; the page only provides
        // the dialog. A cancelled dialog returns an empty string, which goes back to the model as
        // it is.
        m_model.chooseSyncFolder([this](const QString& current) {
            return QFileDialog::getExistingDirectory(this, QStringLiteral("同期フォルダを選ぶ"), current);
        });
    });
    s5->addWidget(new HelpLinkRow(HelpTopic::Sync, help, openHelp));
    s5->addWidget(hint(GeneralSettingsModel::kSyncFooter));
    connect(m_sync, &QCheckBox::toggled, &s, &AppSettings::setCloudSyncEnabled);

    QVBoxLayout* s6 = section(content, QStringLiteral("ご意見・不具合"));
    auto* send = new QPushButton(QStringLiteral("ご意見・不具合を送る…"));
    auto* copy = new QPushButton(QStringLiteral("送る内容をコピーする（メールを使わない場合）"));
    for (QPushButton* b : {send, copy}) {
        // Maximum keeps each button as wide as its text instead of stretching it across the page.
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // Greyed out rather than silently doing nothing while no command is given.
        b->setEnabled(model.hasFeedbackCommands());
        s6->addWidget(b);
    }
    s6->addWidget(hint(GeneralSettingsModel::feedbackHint()));
    connect(send, &QPushButton::clicked, this, [this] { m_model.sendFeedback(); });
    connect(copy, &QPushButton::clicked, this, [this] { m_model.copyFeedbackText(); });

    // refresh() uses nearly all the control pointers, which have no initial values, so this call
    // has to come after the last section is built.
    connect(&model, &SettingsPageModel::changed, this, &GeneralSettingsTab::refresh);
    refresh();
}

void GeneralSettingsTab::refresh()
{
    const AppSettings& s = m_model.settings();
    setChecked(m_launch, s.launchAtLogin());
    setChecked(m_sounds, s.feedbackSoundsEnabled());
    setChecked(m_wireless, s.silenceSoundsOnWirelessOutput());
    // The box is set even while it is hidden, so it shows the right state as soon as it reappears.
    m_wireless->setVisible(m_model.showsWirelessToggle());
    m_wirelessHint->setVisible(m_model.showsWirelessHint());
    setChecked(m_panel, s.waveformPanelEnabled());
    const bool panel = m_model.showsPanelOptions();
    selectData(m_style, int(s.waveformPanelStyle()));
    setChecked(m_livePreview, s.livePreviewEnabled());
    // These three only matter with the waveform panel, so one answer from the model shows or hides
    // them together.
    for (QWidget* w : std::initializer_list<QWidget*>{m_styleRow, m_panelHint, m_livePreview})
        w->setVisible(panel);
    setChecked(m_mute, s.muteWhileRecording());
    rebuildAppRows();
    selectData(m_retention, s.historyRetentionDays());
    setChecked(m_historyCopy, s.copyLatestOnHistoryOpen());
    m_historyCopyHint->setVisible(m_model.showsHistoryCopyHint());
    setChecked(m_sync, s.cloudSyncEnabled());
    m_syncWarning->setVisible(m_model.showsSyncSizeWarning());
    m_syncFolder->setText(m_model.syncFolderText());
    const QString problem = m_model.syncProblemText();
    m_syncProblem->setText(problem);
    m_syncProblem->setVisible(!problem.isEmpty());
}

// Shows one line with a remove button for each listed application. refresh() calls this on every
// change of the model, so an unchanged list is detected first and its widgets are left alone.
void GeneralSettingsTab::rebuildAppRows()
{
    const auto rows = m_model.unverifiedPasteRows();
    QStringList ids;
    // The title is part of the key, so a changed name causes a rebuild as well as a changed id.
    // For id "a" and title "B" the entry is "a", a line feed, then "B". The comparison also
    // notices a new order.
    for (const auto& row : rows)
        ids << row.appId + QLatin1Char('\n') + row.title;
    if (ids == m_shownApps)
        return;
    m_shownApps = ids;
    while (QLayoutItem* item = m_appRowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& row : rows) {
        auto* line = new QWidget(m_appRows);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(WindowText::label(row.title, VeskaroFont::body(), line));
        h->addStretch(1);
        auto* remove = new QPushButton(QStringLiteral("外す"), line);
        h->addWidget(remove);
        // Copied for the lambda, because rows is a local list that is gone by the time the button
        // is clicked.
        const QString id = row.appId;
        connect(remove, &QPushButton::clicked, this,
                [this, id] { m_model.settings().removeUnverifiedPasteApp(id); });
        m_appRowsLayout->addWidget(line);
    }
}

// Lists the current candidates afresh for each opening; clear() deletes the actions the menu owns
// from the time before.
void GeneralSettingsTab::fillAddMenu()
{
    m_addMenu->clear();
    const auto candidates = m_model.unverifiedPasteCandidates();
    if (candidates.isEmpty()) {
        // A disabled entry explains why there is nothing to pick, where an empty menu would show
        // nothing useful.
        m_addMenu->addAction(GeneralSettingsModel::kNoCandidates)->setEnabled(false);
        return;
    }
    for (const RunningApplication& app : candidates) {
        const QString id = app.appId;
        // An ampersand in a name is shown, not taken as a mnemonic.
        QString title = app.name;
        // For example, "A&B" is passed as "A&&B" and appears in the menu as "A&B".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m_addMenu->addAction(title, this, [this, id] { m_model.settings().addUnverifiedPasteApp(id); });
    }
}

} // namespace veskaro
