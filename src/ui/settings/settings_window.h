// SPDX-License-Identifier: MIT
// The settings window, "Veskaro 設定": a sidebar of the six sections and the
// page of the selected one. Each page binds straight to the controller; the
// window keeps only the selection, which starts on "一般" in every new window
// (a cleared selection shows the General page too, never an empty area).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/settings/settings_section.h"
#include "app/settings/settings_window_services.h"
#include "core/platform/subscription.h"
#include "ui/common/single_window_host.h"

class QListWidget;
class QSplitter;
class QStackedWidget;

namespace veskaro {

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static const QString kWindowId; // "settings"

    explicit SettingsWindow(const SettingsWindowServices& services, QWidget* parent = nullptr);

    [[nodiscard]] std::optional<SettingsSection> selection() const;
    void select(std::optional<SettingsSection> section);
    // The page shown now.
    [[nodiscard]] QWidget* currentPage() const;
    [[nodiscard]] QWidget* page(SettingsSection section) const;
    [[nodiscard]] QListWidget* sidebar() const { return m_sidebar; }
    [[nodiscard]] QSplitter* splitter() const { return m_splitter; }

private:
    void showSelectedPage();

    QSplitter* m_splitter;
    QListWidget* m_sidebar;
    QStackedWidget* m_pages;
    std::unique_ptr<Subscription> m_localModelWatch;
};

using SettingsWindowHost = SingleWindowHost<SettingsWindow>;

} // namespace veskaro
