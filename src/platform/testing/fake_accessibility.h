// SPDX-License-Identifier: MIT
// Accessibility trees made of plain records: a test builds the elements, says
// which one has the focus, and reads what was asked.
#pragma once

#include <map>

#include "core/platform/accessibility.h"

namespace veskaro {

class FakeElement : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
public:
    std::optional<AccessibleRole> roleValue;
    std::optional<AccessibleRole> subroleValue;
    std::optional<TextRange> range;
    std::optional<int> characters;
    bool settable = false;
    std::optional<QString> valueText;
    std::optional<QString> selected;
    // Answers stringForRange from valueText; false: the read fails.
    bool answersRanges = true;
    std::optional<QString> window;
    std::optional<qint32> pid;
    std::optional<bool> selectedFlag;
    std::optional<QString> domId;
    std::optional<bool> expanded;
    std::optional<bool> popup;
    std::optional<QString> autocompleteValue;
    std::weak_ptr<FakeElement> parentElement;
    std::vector<std::shared_ptr<FakeElement>> childElements;
    mutable int rangeReads = 0;
    mutable std::vector<TextRange> rangesAsked;

    static std::shared_ptr<FakeElement> withRole(AccessibleRole role)
    {
        auto e = std::make_shared<FakeElement>();
        e->roleValue = role;
        return e;
    }
    void addChild(const std::shared_ptr<FakeElement>& child)
    {
        child->parentElement = shared_from_this();
        childElements.push_back(child);
    }

    std::optional<AccessibleRole> role() const override { return roleValue; }
    std::optional<AccessibleRole> subrole() const override { return subroleValue; }
    std::optional<TextRange> selectedRange() const override { return range; }
    std::optional<int> characterCount() const override { return characters; }
    bool valueIsSettable() const override { return settable; }
    std::optional<QString> value() const override { return valueText; }
    std::optional<QString> selectedText() const override { return selected; }
    std::optional<QString> stringForRange(TextRange r) const override
    {
        ++rangeReads;
        rangesAsked.push_back(r);
        if (!answersRanges || !valueText)
            return std::nullopt;
        return valueText->mid(r.location, r.length);
    }
    std::optional<QString> windowTitle() const override { return window; }
    std::optional<qint32> processId() const override { return pid; }
    std::optional<bool> isSelected() const override { return selectedFlag; }
    std::optional<QString> domIdentifier() const override { return domId; }
    std::optional<bool> isExpanded() const override { return expanded; }
    std::optional<bool> hasPopup() const override { return popup; }
    std::optional<QString> autocomplete() const override { return autocompleteValue; }
    AccessibleElementPtr parent() const override { return parentElement.lock(); }
    std::vector<AccessibleElementPtr> children() const override
    {
        return {childElements.begin(), childElements.end()};
    }
};

class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted(bool prompt) override
    {
        if (prompt)
            ++prompts;
        return trusted;
    }
    quint64 focusChanges() const override { return changes; }
    std::optional<quint64> textChanges() const override { return textEdits; }
    FocusResult focusedElement() override
    {
        ++focusQueries;
        return focus;
    }
    std::optional<qint32> focusedApplicationPid() override { return focusedPid; }
    AccessibleElementPtr applicationFocusedElement(qint32 pid, int) override
    {
        ++applicationQueries;
        auto it = applicationFocus.find(pid);
        return it == applicationFocus.end() ? nullptr : it->second;
    }
    void primeApplication(qint32 pid) override { primed.push_back(pid); }

    // --- control side ---
    void focusOn(const AccessibleElementPtr& element)
    {
        focus = {element, FocusError::None};
        ++changes;
    }
    void focusFails(FocusError error)
    {
        focus = {nullptr, error};
        ++changes;
    }

    bool trusted = true;
    int prompts = 0;
    int focusQueries = 0;
    int applicationQueries = 0;
    // Set `focus` directly to change it without the layer noticing.
    FocusResult focus;
    quint64 changes = 0;
    // Moved by a test where the user edits or moves the caret; unset: the
    // layer cannot tell.
    std::optional<quint64> textEdits = 0;
    std::optional<qint32> focusedPid;
    std::map<qint32, AccessibleElementPtr> applicationFocus;
    std::vector<qint32> primed;
};

} // namespace veskaro
