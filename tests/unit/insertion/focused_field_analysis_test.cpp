// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/clock.h"
#include "core/insertion/focused_field_analysis.h"
#include "platform/testing/fake_accessibility.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

TEST(FocusedFieldAnalysisTest, ClassifiesByRoleThenByEditability)
{
    struct Row {
        const char* name;
        std::optional<QString> role;
        std::optional<QString> subrole;
        bool caret = false;
        bool settable = false;
        InsertTarget kind;
        std::optional<QString> loggedRole;
    };
    const QString secure = u"AXSecureTextField"_s;
    const Row rows[] = {
        {"text field", u"AXTextField"_s, {}, false, false, InsertTarget::TextField, u"AXTextField"_s},
        {"text area with secure subrole", u"AXTextArea"_s, secure, false, false, InsertTarget::SecureField,
         u"AXTextArea"_s},
        {"password role", secure, {}, false, false, InsertTarget::SecureField, secure},
        {"no role, caret and settable", {}, {}, true, true, InsertTarget::TextField, {}},
        {"no role, nothing else", {}, {}, false, false, InsertTarget::None, {}},
        {"button", u"AXButton"_s, {}, false, false, InsertTarget::None, u"AXButton"_s},
        {"static text (a read-only field)", u"AXStaticText"_s, {}, true, false, InsertTarget::None, u"AXStaticText"_s},
        {"list", u"AXList"_s, {}, false, false, InsertTarget::None, u"AXList"_s},
        {"terminal", u"AXTerminal"_s, {}, false, false, InsertTarget::Canvas, u"AXTerminal"_s},
        {"unknown role with secure subrole", u"AXDocumentWeb"_s, secure, false, false, InsertTarget::SecureField,
         u"AXDocumentWeb"_s},
        {"role with digits: classified, not logged", u"AXHeading2"_s, {}, false, false, InsertTarget::Canvas, {}},
        {"role without prefix", u"entry"_s, {}, true, true, InsertTarget::TextField, {}},
        {"role of 43 characters", u"AX"_s + QString(41, u'a'), {}, false, false, InsertTarget::Canvas, {}},
        {"role of 42 characters", u"AX"_s + QString(40, u'a'), {}, false, false, InsertTarget::Canvas,
         u"AX"_s + QString(40, u'a')},
        {"non-ASCII letters", u"AXテキスト"_s, {}, false, false, InsertTarget::Canvas, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeElement e;
        e.roleValue = row.role;
        e.subroleValue = row.subrole;
        if (row.caret)
            e.range = TextRange{0, 0};
        e.settable = row.settable;
        const auto [kind, role] = FocusedFieldAnalysis::classify(e);
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(role ? std::optional(role->name) : std::nullopt, row.loggedRole);
    }
}

// The rescue over a tree of plain records: ids with roles and facts.
struct Node {
    int id = 0;
    bool operator==(const Node&) const = default;
};

TEST(FocusedFieldAnalysisTest, RescuesOnlyTheSingleInputBehindASelectedOption)
{
    struct Tree {
        std::map<int, ElementFacts> facts;
        std::map<int, int> parent;
        std::map<int, std::vector<int>> children;
    };
    ElementFacts option{.role = u"AXStaticText"_s, .isSelected = true, .hasDomIdentifier = true};
    ElementFacts input{.role = u"AXComboBox"_s, .isExpanded = true, .hasPopup = true, .valueIsSettable = true};
    const auto make = [&](const QString& listRole, int inputs, ElementFacts start) {
        Tree t;
        t.facts[1] = start;
        t.facts[2] = {.role = listRole};
        t.facts[3] = {.role = u"AXWindow"_s};
        t.parent[1] = 2;
        t.parent[2] = 3;
        t.children[3] = {2};
        t.children[2] = {1};
        for (int i = 0; i < inputs; ++i) {
            t.facts[10 + i] = input;
            t.children[3].push_back(10 + i);
        }
        return t;
    };
    struct Row {
        const char* name;
        Tree tree;
        std::optional<int> found;
    };
    ElementFacts notSelected = option;
    notSelected.isSelected = false;
    const Row rows[] = {
        {"one input", make(u"AXList"_s, 1, option), 10},
        {"two inputs", make(u"AXList"_s, 2, option), std::nullopt},
        {"no list on the way up", make(u"AXGroup"_s, 1, option), std::nullopt},
        {"inside a menu", make(u"AXMenu"_s, 1, option), std::nullopt},
        {"option not selected", make(u"AXList"_s, 1, notSelected), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& t = row.tree;
        TreeWalk<Node> walk{
            .facts = [&](const Node& n) { return t.facts.at(n.id); },
            .parent = [&](const Node& n) -> std::optional<Node> {
                auto it = t.parent.find(n.id);
                return it == t.parent.end() ? std::nullopt : std::optional(Node{it->second});
            },
            .children = [&](const Node& n) {
                std::vector<Node> out;
                if (auto it = t.children.find(n.id); it != t.children.end())
                    for (int c : it->second)
                        out.push_back(Node{c});
                return out;
            },
            .isExpired = [] { return false; },
        };
        const auto found = FocusedFieldAnalysis::resolveComboBoxInput(Node{1}, walk);
        EXPECT_EQ(found ? std::optional(found->first.id) : std::nullopt, row.found);
    }
}

TEST(FocusedFieldAnalysisTest, FallbackPastItsDeadlineStillFindsAPasswordField)
{
    // An application that answers slowly: each read moves the clock on.
    VirtualClock clock;
    FakeAccessibility accessibility;
    FocusedFieldAnalysis analysis(accessibility, clock);
    analysis.frontmostPid = [] { return std::optional<qint32>(7); };
    accessibility.focusFails(Accessibility::FocusError::CannotComplete);

    struct SlowElement final : FakeElement {
        VirtualClock* clock = nullptr;
        std::optional<QString> role() const override
        {
            clock->advance(std::chrono::milliseconds(300));
            return roleValue;
        }
    };
    for (const auto& [role, kind] : {std::pair{u"AXTextField"_s, InsertTarget::None},
                                     std::pair{u"AXSecureTextField"_s, InsertTarget::SecureField}}) {
        auto slow = std::make_shared<SlowElement>();
        slow->clock = &clock;
        slow->roleValue = role;
        accessibility.applicationFocus[7] = slow;
        const auto target = analysis.focusedInsertTarget();
        EXPECT_EQ(target.kind, kind);
        EXPECT_FALSE(target.focusUnreadable);
    }
}

} // namespace
} // namespace veskaro
