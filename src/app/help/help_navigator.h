// SPDX-License-Identifier: MIT
// Links into the guide at a chosen page. The program holds one HelpNavigator
// for its whole run; a link writes the page's id into it and opens the help
// window, which takes the request (clearing it) and shows that page from its
// top. A request made while the window is closed waits for it.
#pragma once

#include <array>
#include <optional>

#include <QObject>
#include <QString>

#include "helpkit/help_model.h"

namespace veskaro {

// The pages other windows may link to; the raw value is the page's id.
enum class HelpTopic { RecordAndInsert, Shortcuts, SpokenCommands, Dictionary, FormatModes, Records, Sync, Privacy };

inline constexpr std::array<HelpTopic, 8> kAllHelpTopics{
    HelpTopic::RecordAndInsert, HelpTopic::Shortcuts, HelpTopic::SpokenCommands, HelpTopic::Dictionary,
    HelpTopic::FormatModes,     HelpTopic::Records,   HelpTopic::Sync,           HelpTopic::Privacy};

[[nodiscard]] QString rawValue(HelpTopic topic);
[[nodiscard]] std::optional<HelpTopic> helpTopicFromRawValue(const QString& raw);
// The title of the topic's page in the built-in guide, looked up on every
// call; nullopt when the guide has no such page.
[[nodiscard]] std::optional<QString> title(HelpTopic topic);
[[nodiscard]] std::optional<QString> titleOfPage(const QString& id);
[[nodiscard]] std::optional<QString> titleOfPage(const QString& id, const QList<HelpSection>& guide);

// Main thread only.
class HelpNavigator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The id of the page the help window should show next.
    [[nodiscard]] const std::optional<QString>& requested() const { return m_requested; }
    // Replaces any pending request (the last link wins). Opens nothing.
    void request(HelpTopic topic);
    // Takes the pending request, leaving none.
    std::optional<QString> take();

Q_SIGNALS:
    void requestedChanged();

private:
    void setRequested(std::optional<QString> id);

    std::optional<QString> m_requested;
};

} // namespace veskaro
