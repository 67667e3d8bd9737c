// SPDX-License-Identifier: MIT
// What has the keyboard focus, for an insertion: an editable text field, a
// password field, some other editing area (a canvas: a terminal, a drawing
// or code editor) or nothing usable. Bounded in time, since it runs between
// the end of a dictation and the insertion.
//
// Two situations get a second look: a web combo box whose focus sits on the
// highlighted option of its list (the one text input behind it is found), and
// an application whose focused element the desktop-wide query cannot return
// (the application itself is asked).
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QString>

#include "core/platform/accessibility.h"

namespace veskaro {

class Clock;

// The role's name in the diagnostic log's insertion lines, in AT-SPI's words
// ("entry", "password text"): what a Linux user finds in an accessibility
// inspector such as Accerciser.
[[nodiscard]] QString roleLogName(AccessibleRole role);

enum class InsertTarget { TextField, Canvas, SecureField, None };

struct FocusedTarget {
    InsertTarget kind = InsertTarget::None;
    AccessibleElementPtr element;
    std::optional<AccessibleRole> role;
    bool rescued = false;         // the input behind a highlighted combo-box option
    bool focusUnreadable = false; // no focused element could be read at all
    // The element the bus reports focused belongs to a program other than
    // the one in front: its claim was set aside, and the front decided.
    bool focusLeftBehind = false;
};

// What the combo-box rescue reads about one element.
struct ElementFacts {
    std::optional<AccessibleRole> role = std::nullopt;
    bool subroleIsSecure = false;
    bool isSelected = false;
    bool hasDomIdentifier = false;
    bool isExpanded = false;
    bool hasPopup = false;
    std::optional<QString> autocomplete = std::nullopt;
    bool valueIsSettable = false;
    friend bool operator==(const ElementFacts&, const ElementFacts&) = default;
};

// The tree as the rescue sees it.
template <typename Node>
struct TreeWalk {
    std::function<ElementFacts(const Node&)> facts;
    std::function<std::optional<Node>(const Node&)> parent;
    std::function<std::vector<Node>(const Node&)> children;
    std::function<bool()> isExpired;
};

class FocusedFieldAnalysis {
public:
    FocusedFieldAnalysis(Accessibility& accessibility, const Clock& clock)
        : m_accessibility(accessibility), m_clock(clock)
    {
    }

    [[nodiscard]] FocusedTarget focusedInsertTarget();
    // With the front application's process already known (may be absent,
    // or 0 for a window that names none). A focused element of another
    // process is one left behind: the front application is asked for its
    // own, as when the focus cannot be read. A focus in the process
    // `unanswerable` is no target and is asked nothing more: that process
    // cannot answer the caller now.
    [[nodiscard]] FocusedTarget focusedInsertTarget(std::optional<qint32> frontPid,
                                                    std::optional<qint32> unanswerable = std::nullopt);
    [[nodiscard]] static std::pair<InsertTarget, std::optional<AccessibleRole>> classify(const AccessibleElement& element);
    [[nodiscard]] static bool isSecureSubrole(const AccessibleElement& element);

    // Facts read in the order the rescue needs them, stopping once expired.
    [[nodiscard]] static ElementFacts facts(const AccessibleElement& element, const std::function<bool()>& isExpired);

    // The single expanded text input with a pop-up behind a selected option.
    template <typename Node>
    [[nodiscard]] static std::optional<std::pair<Node, std::optional<AccessibleRole>>> resolveComboBoxInput(
        const Node& start, const TreeWalk<Node>& walk);

    // With the remaining time the rescue may take, in seconds.
    [[nodiscard]] std::optional<std::pair<AccessibleElementPtr, std::optional<AccessibleRole>>>
    comboBoxInputBehindActiveOption(const AccessibleElementPtr& element, double deadline) const;

private:
    [[nodiscard]] FocusedTarget targetOf(const Accessibility::FocusResult& focus, std::optional<qint32> frontPid);
    [[nodiscard]] FocusedTarget fallbackTarget(bool requireFocusedAppMatch, qint32 frontPid);
    [[nodiscard]] double now() const;

    Accessibility& m_accessibility;
    const Clock& m_clock;

public:
    // The front application's process, for the fallback; set by the inserter.
    std::function<std::optional<qint32>()> frontmostPid;
};

namespace InsertionRoles {
bool isTextEntry(AccessibleRole role);
bool isNonEditable(AccessibleRole role);
bool isRefusedAncestor(AccessibleRole role);
bool isCandidateList(AccessibleRole role);
} // namespace InsertionRoles

template <typename Node>
std::optional<std::pair<Node, std::optional<AccessibleRole>>> FocusedFieldAnalysis::resolveComboBoxInput(
    const Node& start, const TreeWalk<Node>& walk)
{
    if (walk.isExpired())
        return std::nullopt;
    const auto startFacts = walk.facts(start);
    if (!startFacts.isSelected || !startFacts.hasDomIdentifier)
        return std::nullopt;
    Node current = start;
    std::optional<Node> root;
    bool passedList = false;
    for (int climbed = 0; climbed < 6; ++climbed) {
        if (walk.isExpired())
            return std::nullopt;
        auto parent = walk.parent(current);
        if (!parent)
            break;
        root = parent;
        const auto role = walk.facts(*parent).role.value_or(AccessibleRole::Other);
        if (InsertionRoles::isRefusedAncestor(role))
            return std::nullopt;
        if (InsertionRoles::isCandidateList(role))
            passedList = true;
        if (role == AccessibleRole::Window)
            break;
        current = *parent;
    }
    if (!passedList || !root)
        return std::nullopt;
    std::vector<Node> queue{*root};
    std::size_t head = 0;
    int budget = 400;
    std::optional<std::pair<Node, std::optional<AccessibleRole>>> match;
    while (head < queue.size()) {
        if (walk.isExpired() || budget <= 0)
            return std::nullopt;
        const Node node = queue[head++];
        const auto f = walk.facts(node);
        if (f.role && InsertionRoles::isTextEntry(*f.role) && !f.subroleIsSecure && f.valueIsSettable && f.isExpanded
            && (f.hasPopup || f.autocomplete)) {
            if (match)
                return std::nullopt;
            match = std::pair{node, f.role};
        }
        for (auto& child : walk.children(node))
            queue.push_back(std::move(child));
        --budget;
    }
    return match;
}

} // namespace veskaro
