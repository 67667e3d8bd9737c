// SPDX-License-Identifier: MIT
// The link a settings tab places beside a group of settings:
// "使い方をひらく: <page title>". A click asks the navigator for the page and
// opens the help window. A topic whose page is not in the guide shows nothing
// and takes no space.
#pragma once

#include <functional>

#include <QPushButton>

#include "app/help/help_navigator.h"

namespace veskaro {

class HelpLinkRow : public QPushButton {
    Q_OBJECT
public:
    // `openWindow` opens the help window or brings it forward.
    HelpLinkRow(HelpTopic topic, HelpNavigator& navigator, std::function<void()> openWindow,
                QWidget* parent = nullptr);
    // The same, with the page title looked up in `guide`.
    HelpLinkRow(HelpTopic topic, HelpNavigator& navigator, std::function<void()> openWindow,
                const QList<HelpSection>& guide, QWidget* parent = nullptr);

    [[nodiscard]] HelpTopic topic() const { return m_topic; }

private:
    void follow();

    HelpTopic m_topic;
    HelpNavigator& m_navigator;
    std::function<void()> m_openWindow;
};

} // namespace veskaro
