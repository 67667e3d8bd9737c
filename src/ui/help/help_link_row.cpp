// SPDX-License-Identifier: MIT
#include "ui/help/help_link_row.h"

#include "app/help/help_content.h"
#include "ui/common/veskaro_style.h"

namespace veskaro {

// Builds a link-like button that leads to one page of the guide. The constructor looks the topic's
// title up in the guide and connects the click only when it finds one; the click then hands the
// topic to the navigator and calls the window opener.
HelpLinkRow::HelpLinkRow(HelpTopic topic, HelpNavigator& navigator, std::function<void()> openWindow,
                         QWidget* parent)
    : HelpLinkRow(topic, navigator, std::move(openWindow), HelpContent::desktopSections(), parent)
{
}

HelpLinkRow::HelpLinkRow(HelpTopic topic, HelpNavigator& navigator, std::function<void()> openWindow,
                         const QList<HelpSection>& guide, QWidget* parent)
    : QPushButton(parent), m_topic(topic), m_navigator(navigator), m_openWindow(std::move(openWindow))
{
    const std::optional<QString> pageTitle = titleOfPage(rawValue(topic), guide);
    if (!pageTitle) {
        // An explicit hide also holds when the parent is shown later, and returning here leaves
        // the click without a connection.
        setVisible(false);
        setEnabled(false);
        return;
    }
    // A button's label is never rich text, so the page title shows as written.
    setText(QStringLiteral("使い方をひらく: ") + *pageTitle);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QFont font = VeskaroFont::secondary();
    font.setUnderline(true);
    setFont(font);
    // Drawn like a hyperlink: no frame, the palette's link colour.
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, &HelpLinkRow::follow);
}

void HelpLinkRow::follow()
{
    // The request goes first, so it is already waiting when a newly opened window looks for one.
    // The opener may be empty.
    m_navigator.request(m_topic);
    if (m_openWindow)
        m_openWindow();
}

} // namespace veskaro
