// SPDX-License-Identifier: MIT
#include "ui/settings/settings_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>

#include <QCoreApplication>
#include <QPointer>

#include "app/controller/app_controller.h"
#include "app/settings/advanced_settings_model.h"
#include "app/settings/formatting_settings_model.h"
#include "app/settings/privacy_settings_model.h"
#include "app/settings/recognition_settings_model.h"
#include "app/settings/shortcut_settings_model.h"
#include "ui/common/appearance_follower.h"
#include "ui/common/panel_symbols.h"
#include "ui/common/veskaro_style.h"
#include "ui/settings/advanced_settings_tab.h"
#include "ui/settings/formatting_settings_tab.h"
#include "ui/settings/general_settings_tab.h"
#include "ui/settings/privacy_settings_tab.h"
#include "ui/settings/recognition_settings_tab.h"
#include "ui/settings/shortcut_settings_tab.h"

namespace veskaro {

const QString SettingsWindow::kWindowId = QStringLiteral("settings");

SettingsWindow::SettingsWindow(const SettingsWindowServices& services, QWidget* parent) : QWidget(parent)
{
    Q_ASSERT(services.controller && services.helpNavigator);
    AppController& c = *services.controller;
    HelpNavigator& help = *services.helpNavigator;
    auto openWindow = services.openWindow;
    auto openHelp = [openWindow] {
        if (openWindow)
            openWindow(QStringLiteral("help"));
    };

    setWindowTitle(QStringLiteral("Veskaro 設定"));
    setFont(VeskaroFont::body());
    setMinimumSize(720, 480);
    resize(760, 560);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new QListWidget(m_splitter);
    m_sidebar->setMinimumWidth(170);
    m_sidebar->setMaximumWidth(240);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSpacing(2);
    for (SettingsSection s : kAllSettingsSections) {
        auto* item = new QListWidgetItem(SettingsSections::title(s));
        item->setData(Qt::UserRole, SettingsSections::rawValue(s));
        m_sidebar->addItem(item);
    }
    // The symbols are drawn in the text colour: drawn again after a light/dark switch.
    AppearanceFollower::follow(m_sidebar, [this](Appearance) {
        const QColor ink = m_sidebar->palette().color(QPalette::Text);
        int row = 0;
        for (SettingsSection s : kAllSettingsSections)
            m_sidebar->item(row++)->setIcon(panelSymbolIcon(SettingsSections::symbolName(s), ink));
    });
    m_pages = new QStackedWidget(m_splitter);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_pages);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({190, 570});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // One page per section, in sidebar order; each owns its model.
    auto general = new GeneralSettingsModel(c, services.general, this);
    m_pages->addWidget(new GeneralSettingsTab(*general, help, openHelp));
    auto recognition = new RecognitionSettingsModel(c, services.speechModels, this);
    m_pages->addWidget(new RecognitionSettingsTab(*recognition, help, openHelp));
    auto formatting =
        new FormattingSettingsModel(c, {services.onDeviceUnavailableText, openWindow, services.localModel}, this);
    m_pages->addWidget(new FormattingSettingsTab(*formatting, help, openHelp));
    auto advanced = new AdvancedSettingsModel(
        c, {services.onDeviceUnavailableText, {}, {}, services.keyRing, services.findSpeechGpus}, this);
    // The engine picker offers the on-device formatter only while its server answers.
    if (services.localModel) {
        QPointer<AdvancedSettingsModel> watched(advanced);
        m_localModelWatch = services.localModel->onStateChanged([watched] {
            if (watched)
                Q_EMIT watched->changed();
        });
    }
    m_pages->addWidget(new AdvancedSettingsTab(*advanced, help, openHelp));
    auto shortcuts = new ShortcutSettingsModel(c, {openWindow}, this);
    m_pages->addWidget(new ShortcutSettingsTab(*shortcuts, help, openHelp));
    auto privacy = new PrivacySettingsModel(c, this);
    m_pages->addWidget(new PrivacySettingsTab(*privacy, help, openHelp));

    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &SettingsWindow::showSelectedPage);
    select(SettingsSection::General);
}

std::optional<SettingsSection> SettingsWindow::selection() const
{
    const auto items = m_sidebar->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return SettingsSections::fromRaw(items.first()->data(Qt::UserRole).toString());
}

void SettingsWindow::select(std::optional<SettingsSection> section)
{
    if (!section) {
        m_sidebar->clearSelection();
    } else {
        const int row = int(std::find(kAllSettingsSections.begin(), kAllSettingsSections.end(), *section) -
                            kAllSettingsSections.begin());
        m_sidebar->setCurrentRow(row);
        m_sidebar->item(row)->setSelected(true);
    }
    showSelectedPage();
}

QWidget* SettingsWindow::page(SettingsSection section) const
{
    const auto index = std::find(kAllSettingsSections.begin(), kAllSettingsSections.end(), section) -
                       kAllSettingsSections.begin();
    return m_pages->widget(int(index));
}

QWidget* SettingsWindow::currentPage() const { return m_pages->currentWidget(); }

void SettingsWindow::showSelectedPage()
{
    m_pages->setCurrentWidget(page(SettingsSections::pageFor(selection())));
}

} // namespace veskaro
