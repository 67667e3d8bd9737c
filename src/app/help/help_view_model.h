// SPDX-License-Identifier: MIT
// The state of an open help window: which page is selected, and how many
// requests it has carried out — part of the detail pane's identity, so that a
// request for the page already shown still brings it back to its top. Lives
// exactly as long as the window; a new window starts at the first page.
#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "helpkit/help_model.h"

namespace veskaro {

class HelpNavigator;

class HelpViewModel : public QObject {
    Q_OBJECT
public:
    HelpViewModel(HelpNavigator& navigator, QList<HelpSection> sections, QObject* parent = nullptr);

    [[nodiscard]] const QList<HelpSection>& sections() const { return m_sections; }
    [[nodiscard]] const std::optional<QString>& selection() const { return m_selection; }
    [[nodiscard]] int scrollRequestCount() const { return m_scrollRequestCount; }
    // The selected page; nullopt when nothing, or no page, is selected.
    [[nodiscard]] std::optional<HelpSection> selected() const;
    // "<id>#<requests>": when it changes, the page is shown anew from its top.
    [[nodiscard]] QString detailIdentity() const;

    // A click in the table of contents (nullopt: the selection was cleared).
    void select(std::optional<QString> id);
    // Starts following the navigator and carries out a request that is
    // already pending: the window calls it when it comes on screen.
    void start();
    // Takes the navigator's pending request; a page that exists becomes the
    // selection and is shown from its top, an unknown id is dropped.
    void applyRequestedSection();

Q_SIGNALS:
    void changed();

private:
    HelpNavigator& m_navigator;
    QList<HelpSection> m_sections;
    std::optional<QString> m_selection;
    int m_scrollRequestCount = 0;
    bool m_started = false;
};

} // namespace veskaro
