// SPDX-License-Identifier: MIT
#include "app/help/help_view_model.h"

#include "app/help/help_navigator.h"

namespace veskaro {

// Holds the selection of the help window, fed by clicks through select() and by links through the
// navigator. Once start() has run, each change of the navigator's request leads to
// applyRequestedSection(), which takes the id and, if the page exists, selects it and raises the
// counter. That counter is part of detailIdentity().
HelpViewModel::HelpViewModel(HelpNavigator& navigator, QList<HelpSection> sections, QObject* parent)
    : QObject(parent), m_navigator(navigator), m_sections(std::move(sections))
{
    if (!m_sections.isEmpty())
        m_selection = m_sections.first().id();
}

std::optional<HelpSection> HelpViewModel::selected() const
{
    if (!m_selection)
        return std::nullopt;
    for (const HelpSection& section : m_sections) {
        if (section.id() == *m_selection)
            return section;
    }
    // Reached when select() was given an id that no section has, as it does not check.
    return std::nullopt;
}

QString HelpViewModel::detailIdentity() const
{
    // The second request for "sync" gives "sync#2" and a third "sync#3", though the selection
    // stays the same.
    return m_selection.value_or(QString()) + QLatin1Char('#') + QString::number(m_scrollRequestCount);
}

void HelpViewModel::select(std::optional<QString> id)
{
    if (m_selection == id)
        return;
    m_selection = std::move(id);
    Q_EMIT changed();
}

void HelpViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_navigator, &HelpNavigator::requestedChanged, this, &HelpViewModel::applyRequestedSection);
    // A request made before the connection sent its signal unheard, so it is fetched here.
    applyRequestedSection();
}

void HelpViewModel::applyRequestedSection()
{
    // The take() below clears the request and so signals again, which calls this method from
    // within itself; that inner call ends here.
    if (!m_navigator.requested())
        return;
    // Taken before anything else: an unknown id must not stay pending.
    const QString id = *m_navigator.take();
    const bool exists = std::any_of(m_sections.begin(), m_sections.end(),
                                    [&id](const HelpSection& s) { return s.id() == id; });
    if (!exists)
        return;
    m_selection = id;
    ++m_scrollRequestCount;
    Q_EMIT changed();
}

} // namespace veskaro
