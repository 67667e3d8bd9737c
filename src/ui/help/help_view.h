// SPDX-License-Identifier: MIT
// The help window's content: the guide's table of contents on the left,
// grouped by category, and the selected page on the right. Every text of the
// guide is shown as plain text, exactly as it stands.
#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace veskaro {

class HelpViewModel;

class HelpView : public QWidget {
    Q_OBJECT
public:
    // The model outlives the view (the window owns both).
    explicit HelpView(HelpViewModel& model, QWidget* parent = nullptr);

    [[nodiscard]] QTreeWidget* tableOfContents() const { return m_sidebar; }
    // The scroll area of the page shown; null while the placeholder shows.
    [[nodiscard]] QScrollArea* detail() const { return m_detail; }
    [[nodiscard]] QLabel* placeholder() const { return m_placeholder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSidebar();
    void fitSidebarRows();
    void syncFromModel();
    void takeSidebarSelection();
    [[nodiscard]] QScrollArea* buildPage() const;

    HelpViewModel& m_model;
    QTreeWidget* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_placeholder = nullptr;
    QScrollArea* m_detail = nullptr;
    QString m_shownIdentity;
};

} // namespace veskaro
