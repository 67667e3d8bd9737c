// SPDX-License-Identifier: MIT
#include "core/insertion/focused_field_analysis.h"

#include "core/kit/clock.h"

namespace veskaro {

namespace InsertionRoles {

// Decides where dictated text can go by sorting the focused accessibility element into a kind of
// insert target. Both focusedInsertTarget() overloads read the focus and normally hand it to
// targetOf(), which classifies the element or, when the focus could not be read, asks the front
// application through fallbackTarget(). An element classified as None may be an option of an open
// combo box, so a tree walk then looks for the input behind it. The queries run against deadlines
// on a monotonic clock, and running out of time gives a smaller answer, not an error.
bool isTextEntry(AccessibleRole role)
{
    using enum AccessibleRole;
    return role == TextField || role == TextArea || role == SearchField || role == ComboBox;
}

// Roles answered with false are not thereby text fields: in classify() a Terminal, Window or Menu
// without an editable value ends as Canvas. There is no default case, so a compiler that checks
// switches can point out a role added to the enum but not placed here.
bool isNonEditable(AccessibleRole role)
{
    using enum AccessibleRole;
    switch (role) {
    case Button: case CheckBox: case RadioButton: case PopUpButton: case MenuItem: case MenuBar: case Slider:
    case SpinButton: case Image: case StaticText: case Link: case List: case Tree: case Table: case Row:
    case Column: case Cell: case ScrollBar: case ProgressBar: case TabList: case Toolbar: case Heading:
        return true;
    case TextField: case TextArea: case SearchField: case ComboBox: case PasswordField: case Terminal: case Menu:
    case Window: case Other:
        return false;
    }
    return false;
}

bool isRefusedAncestor(AccessibleRole role)
{
    return role == AccessibleRole::Menu || role == AccessibleRole::MenuBar || role == AccessibleRole::PopUpButton;
}

bool isCandidateList(AccessibleRole role)
{
    return role == AccessibleRole::List || role == AccessibleRole::Table || role == AccessibleRole::Tree;
}

} // namespace InsertionRoles

// The text shows which class was chosen, not just the AT-SPI role: an editable combo box and a
// pop-up button share one role there but read differently here.
QString roleLogName(AccessibleRole role)
{
    // AT-SPI's own role names (atspi_role_get_name), with what decided the
    // class where one AT-SPI role gives several.
    switch (role) {
    case AccessibleRole::TextField: return QStringLiteral("entry");
    case AccessibleRole::TextArea: return QStringLiteral("text(multi line)");
    case AccessibleRole::SearchField: return QStringLiteral("entry(search)");
    case AccessibleRole::ComboBox: return QStringLiteral("combo box(editable)");
    case AccessibleRole::PasswordField: return QStringLiteral("password text");
    case AccessibleRole::Terminal: return QStringLiteral("terminal");
    case AccessibleRole::StaticText: return QStringLiteral("label");
    case AccessibleRole::Button: return QStringLiteral("push button");
    case AccessibleRole::CheckBox: return QStringLiteral("check box");
    case AccessibleRole::RadioButton: return QStringLiteral("radio button");
    case AccessibleRole::PopUpButton: return QStringLiteral("combo box");
    case AccessibleRole::MenuItem: return QStringLiteral("menu item");
    case AccessibleRole::Menu: return QStringLiteral("menu");
    case AccessibleRole::MenuBar: return QStringLiteral("menu bar");
    case AccessibleRole::Slider: return QStringLiteral("slider");
    case AccessibleRole::SpinButton: return QStringLiteral("spin button");
    case AccessibleRole::Image: return QStringLiteral("image");
    case AccessibleRole::Link: return QStringLiteral("link");
    case AccessibleRole::List: return QStringLiteral("list");
    case AccessibleRole::Tree: return QStringLiteral("tree");
    case AccessibleRole::Table: return QStringLiteral("table");
    case AccessibleRole::Row: return QStringLiteral("table row");
    case AccessibleRole::Column: return QStringLiteral("table column header");
    case AccessibleRole::Cell: return QStringLiteral("table cell");
    case AccessibleRole::ScrollBar: return QStringLiteral("scroll bar");
    case AccessibleRole::ProgressBar: return QStringLiteral("progress bar");
    case AccessibleRole::TabList: return QStringLiteral("page tab list");
    case AccessibleRole::Toolbar: return QStringLiteral("tool bar");
    case AccessibleRole::Heading: return QStringLiteral("heading");
    case AccessibleRole::Window: return QStringLiteral("frame");
    case AccessibleRole::Other: break;
    }
    return QStringLiteral("unknown");
}

// A field can have an ordinary text role and be marked as a password field by its subrole alone.
bool FocusedFieldAnalysis::isSecureSubrole(const AccessibleElement& element)
{
    return element.subrole() == AccessibleRole::PasswordField;
}

// The first matching test wins, so the order carries meaning. Editability is tested before the
// non-editable roles: a Cell with a selection range and a settable value is a TextField, while one
// without them is None. Whatever is left, with a known role, is a Canvas.
std::pair<InsertTarget, std::optional<AccessibleRole>> FocusedFieldAnalysis::classify(const AccessibleElement& element)
{
    const auto role = element.role();
    // Wraps each kind that would accept text, so a password subrole turns it into SecureField. The
    // None results skip the subrole, since nothing is inserted there anyway.
    const auto secureOr = [&](InsertTarget other) {
        return isSecureSubrole(element) ? InsertTarget::SecureField : other;
    };
    if (role == AccessibleRole::PasswordField)
        return {InsertTarget::SecureField, role};
    if (role && InsertionRoles::isTextEntry(*role))
        return {secureOr(InsertTarget::TextField), role};
    if (element.selectedRange() && element.valueIsSettable())
        return {secureOr(InsertTarget::TextField), role};
    if (!role)
        return {InsertTarget::None, std::nullopt};
    if (InsertionRoles::isNonEditable(*role))
        return {InsertTarget::None, role};
    return {secureOr(InsertTarget::Canvas), role};
}

// Gathers what the combo box walk needs to know about one element. Time is checked before each
// property, and on expiry the facts read so far are returned with the rest at their defaults, so a
// default can mean "not asked" as well as "no".
ElementFacts FocusedFieldAnalysis::facts(const AccessibleElement& element, const std::function<bool()>& isExpired)
{
    ElementFacts f;
    if (isExpired())
        return f;
    f.role = element.role();
    if (isExpired())
        return f;
    // An element that gives no answer counts as not selected; the optional flags below are treated
    // the same way.
    f.isSelected = element.isSelected().value_or(false);
    if (isExpired())
        return f;
    f.hasDomIdentifier = element.domIdentifier().has_value();
    // The remaining properties matter only for a possible input, so other elements stop here and
    // leave more time for the walk.
    if (!f.role || !InsertionRoles::isTextEntry(*f.role))
        return f;
    if (isExpired())
        return f;
    f.subroleIsSecure = isSecureSubrole(element);
    if (isExpired())
        return f;
    f.isExpanded = element.isExpanded().value_or(false);
    if (isExpired())
        return f;
    f.hasPopup = element.hasPopup().value_or(false);
    if (isExpired())
        return f;
    f.autocomplete = element.autocomplete();
    if (isExpired())
        return f;
    f.valueIsSettable = element.valueIsSettable();
    return f;
}

double FocusedFieldAnalysis::now() const
{
    // Monotonic time keeps a change of the system clock from stretching or cutting short a
    // deadline.
    return m_clock.monotonicSeconds();
}

// While an option in a combo box's list has the focus, the input that should get the text is
// another element of the tree. resolveComboBoxInput() searches for it through the callbacks below.
// The deadline is an absolute time on the scale of now(), not a duration.
std::optional<std::pair<AccessibleElementPtr, std::optional<AccessibleRole>>>
FocusedFieldAnalysis::comboBoxInputBehindActiveOption(const AccessibleElementPtr& element, double deadline) const
{
    const auto expired = [this, deadline] { return now() >= deadline; };
    TreeWalk<AccessibleElementPtr> walk{
        .facts = [&](const AccessibleElementPtr& n) { return facts(*n, expired); },
        .parent = [&](const AccessibleElementPtr& n) -> std::optional<AccessibleElementPtr> {
            // Past the deadline the callbacks report no parent and no children, so the walk runs
            // out of elements without further queries.
            if (expired())
                return std::nullopt;
            auto p = n->parent();
            // A null pointer becomes an empty optional, so that the walk sees the top of the tree
            // as "no parent" and not as an element.
            return p ? std::optional(p) : std::nullopt;
        },
        .children = [&](const AccessibleElementPtr& n) {
            return expired() ? std::vector<AccessibleElementPtr>{} : n->children();
        },
        .isExpired = expired,
    };
    auto found = resolveComboBoxInput(element, walk);
    if (!found)
        return std::nullopt;
    return std::pair{found->first, found->second};
}

FocusedTarget FocusedFieldAnalysis::focusedInsertTarget()
{
    const auto focus = m_accessibility.focusedElement();
    // The front process is looked up only for the two errors after which targetOf() makes use of
    // it.
    const bool fallback = focus.error == Accessibility::FocusError::CannotComplete
        || focus.error == Accessibility::FocusError::NoValue;
    return targetOf(focus, fallback && frontmostPid ? frontmostPid() : std::nullopt);
}

FocusedTarget FocusedFieldAnalysis::focusedInsertTarget(std::optional<qint32> frontPid,
                                                        std::optional<qint32> unanswerable)
{
    const auto focus = m_accessibility.focusedElement();
    // Only the active window gets the keys. A program off the bus (most
    // terminals) reports no focus when it takes it, so the element last
    // reported focused may sit in a window that lost the keys long ago and
    // still say so (a clipboard manager's menu item, shut since): the front
    // application decides then. Without a process for either, the focus is
    // taken as read.
    const auto elementPid = focus.element && frontPid && *frontPid > 0 ? focus.element->processId() : std::nullopt;
    if (elementPid && *elementPid != *frontPid) {
        // The front application is already known not to answer, so it is not asked. frontPid holds
        // a value here, so an absent unanswerable never matches.
        if (frontPid == unanswerable)
            return {InsertTarget::None, nullptr, std::nullopt, false, true, true};
        // The bus's focused application is the one left behind: it does not
        // gainsay the front's answer.
        FocusedTarget target = fallbackTarget(/*requireFocusedAppMatch=*/false, *frontPid);
        target.focusLeftBehind = true;
        return target;
    }
    if (unanswerable) {
        // Its process id comes from the bus, not from the process itself.
        const bool fallsBackToFront = focus.error == Accessibility::FocusError::CannotComplete
            || focus.error == Accessibility::FocusError::NoValue;
        // With an element its own process decides; without one the front process does, but only
        // for the errors that would lead targetOf() to ask it. An element whose process id is
        // unknown does not match, because unanswerable holds a value here.
        const bool there = focus.element ? focus.element->processId() == unanswerable
                                         : fallsBackToFront && frontPid == unanswerable;
        // Returns before classify() or fallbackTarget() can put questions to that process.
        if (there)
            return {InsertTarget::None, nullptr, std::nullopt, false, !focus.element};
    }
    return targetOf(focus, frontPid);
}

FocusedTarget FocusedFieldAnalysis::targetOf(const Accessibility::FocusResult& focus, std::optional<qint32> frontPid)
{
    switch (focus.error) {
    case Accessibility::FocusError::None: {
        if (!focus.element)
            return {InsertTarget::None, nullptr, std::nullopt, false, true};
        auto [kind, role] = classify(*focus.element);
        // A focused option is not a place for text itself. The search for its input gets 0.15
        // seconds from here; if it finds nothing, the focused element is returned with kind None.
        if (kind == InsertTarget::None) {
            if (auto input = comboBoxInputBehindActiveOption(focus.element, now() + 0.15))
                return {InsertTarget::TextField, input->first, input->second, true, false};
        }
        return {kind, focus.element, role, false, false};
    }
    case Accessibility::FocusError::CannotComplete:
    case Accessibility::FocusError::NoValue: {
        if (!frontPid)
            return {InsertTarget::None, nullptr, std::nullopt, false, true};
        // Only after NoValue is the focused application compared with the front one; after
        // CannotComplete the front application's answer is taken without that test.
        return fallbackTarget(focus.error == Accessibility::FocusError::NoValue, *frontPid);
    }
    case Accessibility::FocusError::Other:
        break;
    }
    return {InsertTarget::None, nullptr, std::nullopt, false, true};
}

FocusedTarget FocusedFieldAnalysis::fallbackTarget(bool requireFocusedAppMatch, qint32 frontPid)
{
    // The 0.25 seconds start before the application is asked, so its reply time counts: an answer
    // after 0.2 seconds leaves 0.05 for the combo box walk.
    const double deadline = now() + 0.25;
    auto element = m_accessibility.applicationFocusedElement(frontPid, 250);
    if (!element)
        return {InsertTarget::None, nullptr, std::nullopt, false, true};
    if (requireFocusedAppMatch) {
        const auto focusedPid = m_accessibility.focusedApplicationPid();
        // Only a known and different process rejects the front application; if the focused one
        // cannot be told, the fallback goes on.
        if (focusedPid && *focusedPid != frontPid)
            return {};
    }
    auto [kind, role] = classify(*element);
    switch (kind) {
    case InsertTarget::TextField:
        // A text field found too late is not offered as a target: the element is dropped and only
        // its role is reported.
        if (now() < deadline)
            return {InsertTarget::TextField, element, role, false, false};
        return {InsertTarget::None, nullptr, role, false, false};
    case InsertTarget::None:
        // The time is checked again after the walk, so an input found past the deadline is dropped
        // as well.
        if (auto input = comboBoxInputBehindActiveOption(element, deadline); input && now() < deadline)
            return {InsertTarget::TextField, input->first, input->second, true, false};
        return {InsertTarget::None, nullptr, role, false, false};
    // A password field is reported however late it is found, so that slowness never hides that the
    // field is secure.
    case InsertTarget::SecureField:
        return {InsertTarget::SecureField, element, role, false, false};
    // Unlike in targetOf(), a Canvas becomes None here: the fallback accepts only an element that
    // classify() or the combo box walk identified as a field.
    case InsertTarget::Canvas:
        return {InsertTarget::None, nullptr, role, false, false};
    }
    return {};
}

} // namespace veskaro
