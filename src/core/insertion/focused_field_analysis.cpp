// SPDX-License-Identifier: MIT
#include "core/insertion/focused_field_analysis.h"

#include <algorithm>

#include <QSet>

#include "core/kit/clock.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

const QString kSecureTextField = QStringLiteral("AXSecureTextField");

} // namespace

namespace InsertionRoles {

bool isTextEntry(const QString& role)
{
    static const QSet<QString> roles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                        QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    return roles.contains(role);
}

bool isNonEditable(const QString& role)
{
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),        QStringLiteral("AXCheckBox"),         QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"),   QStringLiteral("AXMenuButton"),       QStringLiteral("AXMenuItem"),
        QStringLiteral("AXMenuBar"),       QStringLiteral("AXMenuBarItem"),      QStringLiteral("AXSlider"),
        QStringLiteral("AXIncrementor"),   QStringLiteral("AXStepper"),          QStringLiteral("AXImage"),
        QStringLiteral("AXStaticText"),    QStringLiteral("AXDisclosureTriangle"), QStringLiteral("AXColorWell"),
        QStringLiteral("AXLink"),          QStringLiteral("AXList"),             QStringLiteral("AXOutline"),
        QStringLiteral("AXTable"),         QStringLiteral("AXRow"),              QStringLiteral("AXColumn"),
        QStringLiteral("AXCell"),          QStringLiteral("AXScrollBar"),        QStringLiteral("AXValueIndicator"),
        QStringLiteral("AXProgressIndicator"), QStringLiteral("AXTabGroup"),     QStringLiteral("AXToolbar"),
        QStringLiteral("AXHeading")};
    return roles.contains(role);
}

bool isRefusedAncestor(const QString& role)
{
    return role == QLatin1String("AXMenu") || role == QLatin1String("AXMenuBar")
        || role == QLatin1String("AXPopUpButton");
}

bool isCandidateList(const QString& role)
{
    return role == QLatin1String("AXList") || role == QLatin1String("AXTable") || role == QLatin1String("AXOutline")
        || role == QLatin1String("AXGrid");
}

} // namespace InsertionRoles

std::optional<InsertionRole> InsertionRole::fromRole(const QString& role)
{
    const auto length = text::characterCount(role);
    if (length < 3 || length > 42 || !role.startsWith(QLatin1String("AX")))
        return std::nullopt;
    const bool letters = std::all_of(role.begin() + 2, role.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
    if (!letters)
        return std::nullopt;
    return InsertionRole{role};
}

bool FocusedFieldAnalysis::isSecureSubrole(const AccessibleElement& element)
{
    return element.subrole() == kSecureTextField;
}

std::pair<InsertTarget, std::optional<InsertionRole>> FocusedFieldAnalysis::classify(const AccessibleElement& element)
{
    const auto raw = element.role();
    const auto role = raw ? InsertionRole::fromRole(*raw) : std::nullopt;
    const auto secureOr = [&](InsertTarget other) {
        return isSecureSubrole(element) ? InsertTarget::SecureField : other;
    };
    if (raw == kSecureTextField)
        return {InsertTarget::SecureField, role};
    if (raw && InsertionRoles::isTextEntry(*raw))
        return {secureOr(InsertTarget::TextField), role};
    if (element.selectedRange() && element.valueIsSettable())
        return {secureOr(InsertTarget::TextField), role};
    if (!raw)
        return {InsertTarget::None, std::nullopt};
    if (InsertionRoles::isNonEditable(*raw))
        return {InsertTarget::None, role};
    return {secureOr(InsertTarget::Canvas), role};
}

ElementFacts FocusedFieldAnalysis::facts(const AccessibleElement& element, const std::function<bool()>& isExpired)
{
    ElementFacts f;
    if (isExpired())
        return f;
    f.role = element.role();
    if (isExpired())
        return f;
    f.isSelected = element.isSelected().value_or(false);
    if (isExpired())
        return f;
    f.hasDomIdentifier = element.domIdentifier().has_value();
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
    return m_clock.monotonicSeconds();
}

std::optional<std::pair<AccessibleElementPtr, std::optional<InsertionRole>>>
FocusedFieldAnalysis::comboBoxInputBehindActiveOption(const AccessibleElementPtr& element, double deadline) const
{
    const auto expired = [this, deadline] { return now() >= deadline; };
    TreeWalk<AccessibleElementPtr> walk{
        .facts = [&](const AccessibleElementPtr& n) { return facts(*n, expired); },
        .parent = [&](const AccessibleElementPtr& n) -> std::optional<AccessibleElementPtr> {
            if (expired())
                return std::nullopt;
            auto p = n->parent();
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
    auto role = found->second ? InsertionRole::fromRole(*found->second) : std::nullopt;
    return std::pair{found->first, role};
}

FocusedTarget FocusedFieldAnalysis::focusedInsertTarget()
{
    const auto focus = m_accessibility.focusedElement();
    const bool fallback = focus.error == Accessibility::FocusError::CannotComplete
        || focus.error == Accessibility::FocusError::NoValue;
    return targetOf(focus, fallback && frontmostPid ? frontmostPid() : std::nullopt);
}

FocusedTarget FocusedFieldAnalysis::focusedInsertTarget(std::optional<qint32> frontPid)
{
    return targetOf(m_accessibility.focusedElement(), frontPid);
}

FocusedTarget FocusedFieldAnalysis::targetOf(const Accessibility::FocusResult& focus, std::optional<qint32> frontPid)
{
    switch (focus.error) {
    case Accessibility::FocusError::None: {
        if (!focus.element)
            return {InsertTarget::None, nullptr, std::nullopt, false, true};
        auto [kind, role] = classify(*focus.element);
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
        return fallbackTarget(focus.error == Accessibility::FocusError::NoValue, *frontPid);
    }
    case Accessibility::FocusError::Other:
        break;
    }
    return {InsertTarget::None, nullptr, std::nullopt, false, true};
}

FocusedTarget FocusedFieldAnalysis::fallbackTarget(bool requireFocusedAppMatch, qint32 frontPid)
{
    const double deadline = now() + 0.25;
    auto element = m_accessibility.applicationFocusedElement(frontPid, 250);
    if (!element)
        return {InsertTarget::None, nullptr, std::nullopt, false, true};
    if (requireFocusedAppMatch) {
        const auto focusedPid = m_accessibility.focusedApplicationPid();
        if (focusedPid && *focusedPid != frontPid)
            return {};
    }
    auto [kind, role] = classify(*element);
    switch (kind) {
    case InsertTarget::TextField:
        if (now() < deadline)
            return {InsertTarget::TextField, element, role, false, false};
        return {InsertTarget::None, nullptr, role, false, false};
    case InsertTarget::None:
        if (auto input = comboBoxInputBehindActiveOption(element, deadline); input && now() < deadline)
            return {InsertTarget::TextField, input->first, input->second, true, false};
        return {InsertTarget::None, nullptr, role, false, false};
    case InsertTarget::SecureField:
        return {InsertTarget::SecureField, element, role, false, false};
    case InsertTarget::Canvas:
        return {InsertTarget::None, nullptr, role, false, false};
    }
    return {};
}

} // namespace veskaro
