// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/clock.h"
#include "core/insertion/focused_field_analysis.h"
#include "platform/testing/fake_accessibility.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Tests how the program decides where dictated or typed text can go. One part classifies a single
// accessible element and names its role for the log; another climbs from a selected list option to
// the input it belongs to. The rest follows the whole path from the reported focus to a target:
// the focused element's process is compared with that of the front window, and the front
// application is asked for its own focus when the two disagree or the focus cannot be read. Fake
// elements and a virtual clock stand in for the desktop, so deadlines pass without waiting.
TEST(FocusedFieldAnalysisTest, ClassifiesByRoleThenByEditability)
{
    using enum AccessibleRole;
    struct Case {
        const char* name;
        std::optional<AccessibleRole> role;
        std::optional<AccessibleRole> subrole;
        bool caret = false;
        bool settable = false;
        InsertTarget kind;
    };
    // A password role or subrole wins over everything else. The text roles need no further proof,
    // while an absent or unknown role becomes a text field only through its caret and settable
    // value. Without those the two part ways: no role gives None, an unknown one gives Canvas.
    // Static text stays None even with a caret.
    const Case rows[] = {
        {"text field", TextField, {}, false, false, InsertTarget::TextField},
        {"combo box one can type into", ComboBox, {}, false, false, InsertTarget::TextField},
        {"text area with secure subrole", TextArea, PasswordField, false, false, InsertTarget::SecureField},
        {"password role", PasswordField, {}, false, false, InsertTarget::SecureField},
        {"no role, caret and settable", {}, {}, true, true, InsertTarget::TextField},
        {"no role, nothing else", {}, {}, false, false, InsertTarget::None},
        {"button", Button, {}, false, false, InsertTarget::None},
        {"static text (a read-only field)", StaticText, {}, true, false, InsertTarget::None},
        {"list", List, {}, false, false, InsertTarget::None},
        {"terminal", Terminal, {}, false, false, InsertTarget::Canvas},
        {"unknown role", Other, {}, false, false, InsertTarget::Canvas},
        {"unknown role, caret and settable", Other, {}, true, true, InsertTarget::TextField},
        {"unknown role with secure subrole", Other, PasswordField, false, false, InsertTarget::SecureField},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeElement e;
        e.roleValue = row.role;
        e.subroleValue = row.subrole;
        // A zero-length range is a caret. Leaving the range unset means the element reports none.
        if (row.caret)
            e.range = TextRange{0, 0};
        e.settable = row.settable;
        const auto [kind, role] = FocusedFieldAnalysis::classify(e);
        EXPECT_EQ(kind, row.kind);
        // The role comes back as read, even where the subrole decided the kind: the text area with
        // a secure subrole is a SecureField whose role is still TextArea.
        EXPECT_EQ(role, row.role);
    }
}

// The diagnostic log a user sends names roles in AT-SPI's words, as an
// accessibility inspector on Linux shows them, never another platform's.
TEST(FocusedFieldAnalysisTest, LogNamesAreAtspiRoleNames)
{
    using enum AccessibleRole;
    // Two roles share AT-SPI's "combo box", so the editable one carries a suffix to keep them
    // apart in a log. The multi-line suffix does the same for text areas.
    const std::pair<AccessibleRole, const char*> rows[] = {
        {TextField, "entry"},           {TextArea, "text(multi line)"},  {ComboBox, "combo box(editable)"},
        {PasswordField, "password text"}, {Terminal, "terminal"},        {StaticText, "label"},
        {PopUpButton, "combo box"},     {SpinButton, "spin button"},     {Tree, "tree"},
        {ProgressBar, "progress bar"},  {TabList, "page tab list"},      {Window, "frame"},
        {Other, "unknown"},
    };
    for (const auto& [role, name] : rows)
        EXPECT_EQ(roleLogName(role), QString::fromLatin1(name)) << name;
    // This walks the enum by number and relies on TextField being first, Other last and no gaps
    // between. A role added outside those ends would not be checked. AX is the prefix of macOS
    // role names.
    for (int r = int(TextField); r <= int(Other); ++r)
        EXPECT_FALSE(roleLogName(AccessibleRole(r)).startsWith(QLatin1String("AX"))) << r;
}

// The rescue over a tree of plain records: ids with roles and facts.
struct Node {
    int id = 0;
    // Equality is by id, so nodes built afresh by the parent and children callbacks compare equal
    // when they mean the same record.
    bool operator==(const Node&) const = default;
};

TEST(FocusedFieldAnalysisTest, RescuesOnlyTheSingleInputBehindASelectedOption)
{
    struct Tree {
        std::map<int, ElementFacts> facts;
        std::map<int, int> parent;
        std::map<int, std::vector<int>> children;
    };
    ElementFacts option{.role = AccessibleRole::StaticText, .isSelected = true, .hasDomIdentifier = true};
    ElementFacts input{.role = AccessibleRole::ComboBox, .isExpanded = true, .hasPopup = true, .valueIsSettable = true};
    // Builds window 3 holding list 2, which holds option 1, with the inputs 10, 11 and so on
    // beside the list. The search must therefore climb from the option past the list and look
    // among the window's other children.
    const auto make = [&](AccessibleRole listRole, int inputs, ElementFacts start) {
        Tree t;
        t.facts[1] = start;
        t.facts[2] = {.role = listRole};
        t.facts[3] = {.role = AccessibleRole::Window};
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
    // Only the first row has a single candidate, node 10. Two inputs leave it open which one is
    // meant, so neither is picked. The remaining rows each break one condition: the list on the
    // way up, or the option being selected.
    const Row rows[] = {
        {"one input", make(AccessibleRole::List, 1, option), 10},
        {"two inputs", make(AccessibleRole::List, 2, option), std::nullopt},
        {"no list on the way up", make(AccessibleRole::Other, 1, option), std::nullopt},
        {"inside a menu", make(AccessibleRole::Menu, 1, option), std::nullopt},
        {"option not selected", make(AccessibleRole::List, 1, notSelected), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& t = row.tree;
        // The callbacks capture the row's tree by reference and must not outlive this pass of the
        // loop. Each id they can reach needs an entry in facts, because at() throws for a missing
        // key. The window has no parent entry, which ends the climb. isExpired stays false, so
        // time plays no part here.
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
    // A failed read of the focus sends the analysis to the front application's own focused
    // element, which the fake looks up under process 7.
    accessibility.focusFails(Accessibility::FocusError::CannotComplete);

    struct SlowElement final : FakeElement {
        VirtualClock* clock = nullptr;
        std::optional<AccessibleRole> role() const override
        {
            // Each role read costs 300 milliseconds of virtual time, so the deadline passes during
            // the lookup while the test itself does not wait.
            clock->advance(std::chrono::milliseconds(300));
            return roleValue;
        }
    };
    // Past the deadline an ordinary field is given up as None, but a password field must still be
    // reported as secure. Otherwise a slow application could hide that the user is in a secret
    // field.
    for (const auto& [role, kind] : {std::pair{AccessibleRole::TextField, InsertTarget::None},
                                     std::pair{AccessibleRole::PasswordField, InsertTarget::SecureField}}) {
        auto slow = std::make_shared<SlowElement>();
        // role() dereferences this pointer, so it has to be set before the element is handed to
        // the analysis.
        slow->clock = &clock;
        slow->roleValue = role;
        accessibility.applicationFocus[7] = slow;
        const auto target = analysis.focusedInsertTarget();
        EXPECT_EQ(target.kind, kind);
        EXPECT_FALSE(target.focusUnreadable);
    }
}

// The bus's focus counts only in the process of the window in front: an
// element another program reports focused is one it left behind (a program
// off the bus, such as xterm, reports no focus when it takes the keys), and
// the front application is asked for its own. This program's own process
// is never asked from the thread its windows answer on.
TEST(FocusedFieldAnalysisTest, AFocusCountsOnlyInTheProcessOfTheWindowInFront)
{
    constexpr qint32 kFront = 7, kElsewhere = 99;
    // Assigns the element to a process; nullopt stands for an element whose process cannot be
    // determined.
    const auto in = [](std::shared_ptr<FakeElement> e, std::optional<qint32> pid) {
        e->pid = pid;
        return e;
    };
    const auto field = [] {
        auto e = FakeElement::withRole(AccessibleRole::TextField);
        e->settable = true;
        return e;
    };
    const auto menuItem = [] { return FakeElement::withRole(AccessibleRole::MenuItem); };
    // Designated initialisers must follow the declaration order of these members, so moving a
    // member means reordering the rows that name it.
    struct Row {
        const char* name;
        AccessibleElementPtr focus;
        std::optional<qint32> front;
        // Null means the front application gives no answer, as when it is not on the accessibility
        // bus.
        AccessibleElementPtr frontAnswers = nullptr; // the front application's own focused element
        // The process that must not be queried. In the rows that set it, it is this program's own:
        // once as the holder of a stale focus, otherwise as the one in front.
        std::optional<qint32> unanswerable = std::nullopt;
        InsertTarget kind;
        bool elementIsTheFocus = false;   // the bus's element came back
        bool elementIsFrontsOwn = false;  // the front's answer came back
        bool focusUnreadable = false;
        bool leftBehind = false;
        // Tells a front application that was asked and gave nothing (1) from one that was never
        // asked (0); the resulting kind can be None in both cases.
        int applicationQueries = 0;
    };
    // A stale field elsewhere is never used as the target, even when the front application stays
    // silent: the result is None and marked unreadable. Where this program is in front, no query
    // is made although an answer is prepared in one row. A front process of 0 counts as unknown,
    // just like no window at all, and then the reported focus is taken as it stands.
    const Row rows[] = {
        // The focus in the front process stands, whatever it is.
        {.name = "a field of the front process", .focus = in(field(), kFront), .front = kFront,
         .kind = InsertTarget::TextField, .elementIsTheFocus = true},
        {.name = "a menu item of the front process", .focus = in(menuItem(), kFront), .front = kFront,
         .kind = InsertTarget::None, .elementIsTheFocus = true},
        // Left behind elsewhere: the front decides.
        {.name = "elsewhere, the front is off the bus", .focus = in(menuItem(), kElsewhere), .front = kFront,
         .kind = InsertTarget::None, .focusUnreadable = true, .leftBehind = true, .applicationQueries = 1},
        {.name = "elsewhere, a field there too", .focus = in(field(), kElsewhere), .front = kFront,
         .kind = InsertTarget::None, .focusUnreadable = true, .leftBehind = true, .applicationQueries = 1},
        {.name = "elsewhere, the front names its field", .focus = in(menuItem(), kElsewhere), .front = kFront,
         .frontAnswers = field(), .kind = InsertTarget::TextField, .elementIsFrontsOwn = true, .leftBehind = true,
         .applicationQueries = 1},
        {.name = "left behind in this program, the front names its field", .focus = in(menuItem(), kElsewhere),
         .front = kFront, .frontAnswers = field(), .unanswerable = kElsewhere, .kind = InsertTarget::TextField,
         .elementIsFrontsOwn = true, .leftBehind = true, .applicationQueries = 1},
        // This program in front: asked nothing, whatever the bus says.
        {.name = "this program in front, a focus elsewhere", .focus = in(field(), kElsewhere), .front = kFront,
         .frontAnswers = field(), .unanswerable = kFront, .kind = InsertTarget::None, .focusUnreadable = true,
         .leftBehind = true},
        {.name = "this program in front and focused", .focus = in(field(), kFront), .front = kFront,
         .unanswerable = kFront, .kind = InsertTarget::None},
        // Nothing to compare: the focus as read.
        {.name = "no window in front", .focus = in(field(), kElsewhere), .front = std::nullopt,
         .kind = InsertTarget::TextField, .elementIsTheFocus = true},
        {.name = "a front window naming no process", .focus = in(field(), kElsewhere), .front = 0,
         .kind = InsertTarget::TextField, .elementIsTheFocus = true},
        {.name = "an element whose process is unknown", .focus = in(field(), std::nullopt), .front = kFront,
         .kind = InsertTarget::TextField, .elementIsTheFocus = true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VirtualClock clock;
        FakeAccessibility accessibility;
        FocusedFieldAnalysis analysis(accessibility, clock);
        accessibility.focusOn(row.focus);
        // The program that left its element says it has the focus.
        accessibility.focusedPid = row.focus->processId();
        // An answer is registered only if the row has one and there is a process to file it under;
        // otherwise a query finds nothing.
        if (row.frontAnswers && row.front)
            accessibility.applicationFocus[*row.front] = row.frontAnswers;
        const auto target = analysis.focusedInsertTarget(row.front, row.unanswerable);
        EXPECT_EQ(target.kind, row.kind);
        // Compares identity, not just kind. The reported element and the front's own answer can
        // both be text fields, so the kind alone would not show which one was chosen.
        EXPECT_EQ(target.element, row.elementIsTheFocus ? row.focus
                                  : row.elementIsFrontsOwn ? row.frontAnswers
                                                           : nullptr);
        EXPECT_EQ(target.focusUnreadable, row.focusUnreadable);
        EXPECT_EQ(target.focusLeftBehind, row.leftBehind);
        EXPECT_EQ(accessibility.applicationQueries, row.applicationQueries);
    }
}

} // namespace
} // namespace veskaro
