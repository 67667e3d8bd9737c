// SPDX-License-Identifier: MIT
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/kit/clock.h"
#include "core/insertion/text_inserter.h"
#include "platform/testing/fake_accessibility.h"
#include "platform/testing/fake_keyboard_output.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_workspace.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace veskaro {
namespace {

using Kind = TextInserter::Outcome::Kind;
using Path = TextInserter::InsertionPath;
using Outcome = TextInserter::Outcome;
using Failure = TextInserter::InsertionFailure;

const QString kText = u"今日は晴れ🌤\n明日も"_s;
const QString kPng = u"image/png"_s;
constexpr qint32 kFrontPid = 4242;

struct Fixture {
    VirtualClock clock;
    FakeAccessibility accessibility;
    FakePasteboard pasteboard;
    FakeKeyboardOutput keys;
    FakeWorkspace workspace;
    TextInserter inserter{{&accessibility, &pasteboard, &keys, &workspace, &clock}};
    QStringList traces;
    QList<Failure> failures;
    QList<TextInserter::BorrowBlock> blocks;

    Fixture()
    {
        workspace.frontmost = FrontmostApplication{kFrontPid, u"org.mozilla.firefox"_s, u"Firefox"_s};
        inserter.onInsertionTrace = [this](Path p, std::optional<QString> app, std::optional<AccessibleRole> role) {
            traces << TextInserter::insertionTraceLine(p, app, role);
        };
        inserter.onInsertionDidNotLand = [this](Failure f) { failures << f; };
        inserter.onClipboardBorrowBlocked = [this](TextInserter::BorrowBlock b) { blocks << b; };
    }

    [[nodiscard]] std::optional<QString> clipboardText() { return pasteboard.text(); }
};

std::shared_ptr<FakeElement> textField()
{
    auto e = FakeElement::withRole(AccessibleRole::TextField);
    e->settable = true;
    e->characters = 3;
    e->range = TextRange{3, 0};
    return e;
}

std::shared_ptr<FakeElement> element(AccessibleRole role)
{
    return FakeElement::withRole(role);
}

// An editing area that is no text field: a drawing, a code editor.
std::shared_ptr<FakeElement> canvas()
{
    return element(AccessibleRole::Other);
}

// A highlighted option of a web combo box whose input sits elsewhere in the window.
std::shared_ptr<FakeElement> comboBoxOption()
{
    auto window = element(AccessibleRole::Window);
    auto input = element(AccessibleRole::ComboBox);
    input->settable = true;
    input->expanded = true;
    input->popup = true;
    window->addChild(input);
    auto list = element(AccessibleRole::List);
    window->addChild(list);
    auto option = element(AccessibleRole::StaticText);
    option->selectedFlag = true;
    option->domId = u"opt-1"_s;
    list->addChild(option);
    static std::vector<std::shared_ptr<FakeElement>> keepAlive;
    keepAlive.push_back(window);
    return option;
}

void clipboardHoldsText(Fixture& f)
{
    f.pasteboard.copyTextByOtherProgram(u"まえのコピー"_s);
}
void clipboardHoldsImage(Fixture& f)
{
    f.pasteboard.copyByOtherProgram({{kPng, QByteArray("\x89PNG", 4)}});
}

TextInserter::UnverifiedPastePermission allowFront()
{
    return {{u"org.mozilla.firefox"_s}, kFrontPid};
}

// xterm in front, which the accessibility bus does not see.
void xtermInFront(Fixture& f)
{
    f.workspace.frontmost = FrontmostApplication{.pid = kFrontPid,
                                                 .appId = u"XTerm"_s,
                                                 .displayName = u"XTerm"_s,
                                                 .terminal = TerminalPaste{u"Shift+Insert"_s, true}};
}
void alacrittyInFront(Fixture& f)
{
    f.workspace.frontmost = FrontmostApplication{.pid = kFrontPid,
                                                 .appId = u"Alacritty"_s,
                                                 .displayName = u"Alacritty"_s,
                                                 .terminal = TerminalPaste{u"Ctrl+Shift+V"_s, false}};
}

// A program on the accessibility bus whose menu item, shut since, still
// says it has the focus (a clipboard manager's in the tray); the program in
// front is elsewhere.
void menuItemLeftFocusedByAnotherProgram(Fixture& f)
{
    constexpr qint32 kManagerPid = 5151;
    auto item = element(AccessibleRole::MenuItem);
    item->pid = kManagerPid;
    f.accessibility.focusOn(item);
    f.accessibility.focusedPid = kManagerPid;
}

// --- The decision, one row per path ---

TEST(TextInserterTest, DecidesThePathByFieldAndClipboard)
{
    enum class Clip { Text, Image, Html, Empty, Foreign, TextUnreadable };
    struct Row {
        const char* name;
        std::function<void(Fixture&)> focus;
        Clip clip = Clip::Text;
        std::optional<TextInserter::UnverifiedPastePermission> permission;
        Outcome outcome;
        Path path;
        QStringList keys;
        // What the clipboard holds right after: the dictated text, or what
        // the user had (nullopt: the user's content is untouched).
        bool textOnClipboard = false;
        bool concealed = false;
        // Once the keyboard answered: what the insertion reported, the text
        // left for the user then and for good. Nothing: not checked.
        std::optional<QList<Failure>> failures = std::nullopt;
    };
    const QStringList paste{u"paste"_s};
    const QStringList typed{u"type:"_s + kText};
    const auto focusOn = [](std::function<std::shared_ptr<FakeElement>()> make) {
        return [make](Fixture& f) { f.accessibility.focusOn(make()); };
    };
    const auto noFocus = [](Fixture& f) { f.accessibility.focusFails(Accessibility::FocusError::Other); };
    const auto noTrust = [](Fixture& f) { f.accessibility.trusted = false; };
    // A keyboard that cannot send the paste keys (a virtual keyboard
    // without them, a portal not yet ready).
    const auto keysNotSent = [](std::function<void(Fixture&)> arrange) {
        return [arrange](Fixture& f) {
            arrange(f);
            f.keys.pasteKeysSent = false;
        };
    };
    const Outcome protectedLeft = [] {
        auto o = Outcome::of(Kind::LeftInClipboard);
        o.clipboardProtected = true;
        return o;
    }();
    // Left for the user in a terminal, naming the key that pastes it there.
    const auto withPasteKey = [](Kind kind, const QString& key) {
        auto o = Outcome::of(kind);
        o.pasteKey = key;
        return o;
    };
    const Row rows[] = {
        // Text fields: paste with the borrowed clipboard when it holds only text.
        {"text field, text copied", focusOn(textField), Clip::Text, {}, Outcome::of(Kind::Pasted),
         Path::TextFieldPasted, paste, true, true},
        {"text field, HTML and text copied", focusOn(textField), Clip::Html, {}, Outcome::of(Kind::Pasted),
         Path::TextFieldPasted, paste, true, true},
        {"text field, empty clipboard", focusOn(textField), Clip::Empty, {}, Outcome::of(Kind::Pasted),
         Path::TextFieldPasted, paste, true, true},
        // Keys that never went out end the loan at once: the text is left
        // as a plain copy, reported as not arrived.
        {"text field, the paste keys not sent", keysNotSent(focusOn(textField)), Clip::Text, {},
         Outcome::of(Kind::Pasted), Path::TextFieldPasted, paste, true, true, QList<Failure>{Failure{true, true}}},
        {"text field, image copied: typed, image kept", focusOn(textField), Clip::Image, {},
         Outcome::of(Kind::Typed), Path::TextFieldTypedUnborrowed, typed},
        {"no role but a caret and a settable value", focusOn([] {
             auto e = textField();
             e->roleValue.reset();
             return e;
         }),
         Clip::Text, {}, Outcome::of(Kind::Pasted), Path::TextFieldPasted, paste, true, true},
        // Password fields: a concealed copy, never a key.
        {"password field", focusOn([] { return element(AccessibleRole::PasswordField); }), Clip::Text, {},
         Outcome::secureField(false), Path::SecureField, {}, true, true},
        {"text field with the secure subrole", focusOn([] {
             auto e = textField();
             e->subroleValue = AccessibleRole::PasswordField;
             return e;
         }),
         Clip::Empty, {}, Outcome::secureField(false), Path::SecureField, {}, true, true},
        {"password field, image copied: the image gives way", focusOn([] { return element(AccessibleRole::PasswordField); }),
         Clip::Image, {}, Outcome::secureField(true), Path::SecureField, {}, true, true},
        // Canvases: typed, with a short-lived copy when the clipboard can be borrowed.
        {"canvas, text copied", focusOn(canvas), Clip::Text, {}, Outcome::of(Kind::Typed), Path::CanvasTypedWithCopy,
         typed, true, true},
        {"canvas, image copied", focusOn(canvas), Clip::Image, {}, Outcome::typedWithoutClipboardCopy(true),
         Path::CanvasTypedNoCopy, typed},
        {"canvas, unknown data copied", focusOn(canvas), Clip::Foreign, {}, Outcome::typedWithoutClipboardCopy(false),
         Path::CanvasTypedNoCopy, typed},
        // Nothing usable: the text is left on the clipboard, never over an image.
        {"read-only field", focusOn([] { return element(AccessibleRole::StaticText); }), Clip::Text, {},
         Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        {"button", focusOn([] { return element(AccessibleRole::Button); }), Clip::Text, {},
         Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        {"no focus", noFocus, Clip::Text, {}, Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        {"no focus, image copied", noFocus, Clip::Image, {}, protectedLeft, Path::NoTarget, {}},
        {"no focus, unknown data copied", noFocus, Clip::Foreign, {}, protectedLeft, Path::NoTarget, {}},
        {"no permission", noTrust, Clip::Text, {}, Outcome::of(Kind::NoPermission), Path::NoPermission, {}, true},
        {"no permission, image copied", noTrust, Clip::Image, {}, [] {
             auto o = Outcome::of(Kind::NoPermission);
             o.clipboardProtected = true;
             return o;
         }(),
         Path::NoPermission, {}},
        // A paste the user allowed without a visible field.
        {"unverified paste, text copied", noFocus, Clip::Text, allowFront(),
         Outcome::of(Kind::PastedWithoutConfirmation), Path::UnverifiedPasteRestored, paste, true, true},
        {"unverified paste, the paste keys not sent", keysNotSent(noFocus), Clip::Text, allowFront(),
         Outcome::of(Kind::PastedWithoutConfirmation), Path::UnverifiedPasteRestored, paste, true, true,
         QList<Failure>{Failure{true, true}}},
        // A copy whose text cannot be read is not borrowed: ours goes over it
        // and the clipboard is emptied after.
        {"unverified paste, copied text unreadable", noFocus, Clip::TextUnreadable, allowFront(),
         Outcome::of(Kind::PastedWithoutConfirmation), Path::UnverifiedPasteLeftCopy, paste, true, true},
        {"unverified paste, copied text unreadable, the paste keys not sent", keysNotSent(noFocus),
         Clip::TextUnreadable, allowFront(), Outcome::of(Kind::PastedWithoutConfirmation),
         Path::UnverifiedPasteLeftCopy, paste, true, true, QList<Failure>{Failure{true, false}}},
        {"unverified paste, image copied", noFocus, Clip::Image, allowFront(),
         Outcome::of(Kind::HeldVisibleClipboardWithoutPasting), Path::UnverifiedPasteHeldVisible, {}},
        {"unverified paste, unknown data copied", noFocus, Clip::Foreign, allowFront(),
         Outcome::of(Kind::HeldVisibleClipboardWithoutPasting), Path::UnverifiedPasteHeldVisible, {}},
        {"unverified paste, other application allowed", noFocus, Clip::Text,
         TextInserter::UnverifiedPastePermission{{u"org.gnome.Evolution"_s}, kFrontPid},
         Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        {"unverified paste, front application changed since the recording", noFocus, Clip::Text,
         TextInserter::UnverifiedPastePermission{{u"org.mozilla.firefox"_s}, 7}, Outcome::of(Kind::LeftInClipboard),
         Path::NoTarget, {}, true},
        {"unverified paste, element read but not editable", focusOn([] { return element(AccessibleRole::Button); }),
         Clip::Text, allowFront(), Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        // A focus another program left behind is no focus: the front decides.
        {"unverified paste, a menu item another program left focused", menuItemLeftFocusedByAnotherProgram,
         Clip::Text, allowFront(), Outcome::of(Kind::PastedWithoutConfirmation), Path::UnverifiedPasteRestored,
         paste, true, true},
        {"a menu item another program left focused, the front names its field", [](Fixture& f) {
             menuItemLeftFocusedByAnotherProgram(f);
             f.accessibility.applicationFocus[kFrontPid] = textField();
         },
         Clip::Text, {}, Outcome::of(Kind::Pasted), Path::TextFieldPasted, paste, true, true},
        {"unverified paste, a menu item of the front program itself", [](Fixture& f) {
             auto item = element(AccessibleRole::MenuItem);
             item->pid = kFrontPid;
             f.accessibility.focusOn(item);
             f.accessibility.applicationFocus[kFrontPid] = textField();
         },
         Clip::Text, allowFront(), Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        // The combo-box rescue.
        {"highlighted option of a web combo box", focusOn(comboBoxOption), Clip::Text, {},
         Outcome::of(Kind::Pasted), Path::TextFieldPasted, paste, true, true},
        {"highlighted option, image copied", focusOn(comboBoxOption), Clip::Image, {}, protectedLeft,
         Path::NoTargetAfterRescue, {}},
        // The application asked directly when the desktop-wide query fails.
        {"application answers for itself", [](Fixture& f) {
             f.accessibility.focusFails(Accessibility::FocusError::CannotComplete);
             f.accessibility.applicationFocus[kFrontPid] = textField();
         },
         Clip::Text, {}, Outcome::of(Kind::Pasted), Path::TextFieldPasted, paste, true, true},
        {"application answers, another one has the focus", [](Fixture& f) {
             f.accessibility.focusFails(Accessibility::FocusError::NoValue);
             f.accessibility.applicationFocus[kFrontPid] = textField();
             f.accessibility.focusedPid = 99;
         },
         Clip::Text, {}, Outcome::of(Kind::LeftInClipboard), Path::NoTarget, {}, true},
        // A terminal known only by its role: never told Ctrl+V, which it
        // would type as a character.
        {"application answers with a terminal the identity table does not know", [](Fixture& f) {
             f.accessibility.focusFails(Accessibility::FocusError::CannotComplete);
             f.accessibility.applicationFocus[kFrontPid] = element(AccessibleRole::Terminal);
         },
         Clip::Text, {}, withPasteKey(Kind::LeftInClipboard, u"Ctrl+Shift+V"_s), Path::NoTarget, {}, true},
        // The bus sees a terminal's button: no field, and the advice names
        // the terminal's own paste key.
        {"a terminal's button", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::Button));
             alacrittyInFront(f);
         },
         Clip::Text, {}, withPasteKey(Kind::LeftInClipboard, u"Ctrl+Shift+V"_s),
         Path::NoTarget, {}, true},
        // Held by this program as a shortcut, the terminal's key never
        // reaches it: the advice names Shift+Insert, which pastes the
        // selection in some terminals and the clipboard in others.
        {"a terminal's button, its paste key held here", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::Button));
             alacrittyInFront(f);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+Space"_s, u"Ctrl+Shift+V"_s});
         },
         Clip::Text, {}, withPasteKey(Kind::LeftInClipboard, u"Shift+Insert"_s),
         Path::NoTarget, {}, true},
        {"a terminal's button, another shortcut held here", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::Button));
             alacrittyInFront(f);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+Space"_s, u"Ctrl+Alt+V"_s});
         },
         Clip::Text, {}, withPasteKey(Kind::LeftInClipboard, u"Ctrl+Shift+V"_s),
         Path::NoTarget, {}, true},
        {"no permission, xterm in front", [noTrust](Fixture& f) {
             noTrust(f);
             xtermInFront(f);
         },
         Clip::Text, {}, withPasteKey(Kind::NoPermission, u"Shift+Insert"_s),
         Path::NoPermission, {}, true},
        // Its Shift+Insert would paste what the user selected: no key is named.
        {"no permission, xterm in front, its selection refuses the text", [noTrust](Fixture& f) {
             noTrust(f);
             xtermInFront(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         Clip::Text, {}, withPasteKey(Kind::NoPermission, QString()), Path::NoPermission, {}, true},
        {"a terminal's button, its paste key held here, the selection refuses the text", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::Button));
             alacrittyInFront(f);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+V"_s});
             f.pasteboard.setFailSelectionWrites(true);
         },
         Clip::Text, {}, withPasteKey(Kind::LeftInClipboard, QString()), Path::NoTarget, {}, true},
    };
    // Every path comes out the same whether the insertion reads the focus
    // itself or takes what was read ahead at the stop.
    for (const bool readAhead : {false, true})
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(readAhead ? "read ahead" : "read at the insertion");
        Fixture f;
        switch (row.clip) {
        case Clip::Text: clipboardHoldsText(f); break;
        case Clip::Image: clipboardHoldsImage(f); break;
        case Clip::Html:
            f.pasteboard.copyByOtherProgram({{u"text/html"_s, "<b>x</b>"}, {u"text/plain"_s, "x"}});
            break;
        case Clip::Empty: f.pasteboard.clear(); break;
        case Clip::Foreign: f.pasteboard.copyByOtherProgram({{u"application/x-foo"_s, "?"}}); break;
        case Clip::TextUnreadable:
            clipboardHoldsText(f);
            f.pasteboard.setTextUnreadable(true);
            break;
        }
        const auto before = f.pasteboard.content();
        row.focus(f);
        if (readAhead)
            f.inserter.readAhead();
        const auto outcome = f.inserter.insert(kText, row.permission);
        EXPECT_EQ(outcome, row.outcome);
        ASSERT_EQ(f.traces.size(), 1);
        EXPECT_TRUE(f.traces[0].contains(TextInserter::label(row.path))) << f.traces[0].toStdString();
        EXPECT_EQ(f.keys.events, row.keys);
        if (row.textOnClipboard) {
            EXPECT_EQ(f.clipboardText(), kText);
            EXPECT_EQ(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType), row.concealed);
            EXPECT_EQ(f.pasteboard.holdsType(ClipboardBorrowing::kPasswordManagerHintType), row.concealed);
        } else {
            EXPECT_EQ(f.pasteboard.content(), before);
        }
        // Shift+Insert pastes the primary selection in xterm and some other
        // terminals: a text left for it is there too, and nothing else
        // touches the selection.
        const bool leftForXterm = row.textOnClipboard && outcome.pasteKey == u"Shift+Insert"_s;
        EXPECT_EQ(f.pasteboard.selection(), leftForXterm ? std::optional(kText) : std::nullopt);
        f.clock.advance(0ms);
        if (outcome.clipboardProtected) {
            EXPECT_EQ(f.failures, (QList<Failure>{Failure{false, false}}));
        }
        if (!row.failures)
            continue;
        QCoreApplication::sendPostedEvents(); // the keyboard's answer
        f.clock.advance(10s);
        EXPECT_EQ(f.failures, *row.failures);
        EXPECT_EQ(f.clipboardText(), kText) << "left for the user, never given back from under them";
        EXPECT_FALSE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
    }
}

// A terminal takes a typed line break as Return: a shell would run the first
// line. A text with one goes in as one paste with Shift+Insert, which every
// common terminal pastes with (from the clipboard or the primary selection,
// so both are lent and given back), or, with no selection to lend, with the
// terminal's own clipboard key where it has one this program does not hold;
// where it cannot be made, nothing is typed and the user hears where the
// text is. A single line is typed. None
// of it is undone there: Ctrl+Z would stop the program in the terminal.
TEST(TextInserterTest, TerminalsTakeALineBreakOnlyAsAPaste)
{
    const auto seenTerminal = [](Fixture& f) { f.accessibility.focusOn(element(AccessibleRole::Terminal)); };
    const auto unseenXterm = [](Fixture& f) {
        f.accessibility.focusFails(Accessibility::FocusError::Other);
        xtermInFront(f);
    };
    const auto unseenAlacritty = [](Fixture& f) {
        f.accessibility.focusFails(Accessibility::FocusError::Other);
        alacrittyInFront(f);
    };
    const QString twoLines = u"一行目\n二行目"_s;
    const QStringList pasted{u"terminal paste"_s};
    struct Row {
        const char* name;
        std::function<void(Fixture&)> arrange;
        QString text;
        Kind kind;
        Path path;
        QStringList keys;
        // After the insertion (and any give-back): what the clipboard holds
        // (nothing: what the user had) and the reports.
        std::optional<QString> clipboardAfter = std::nullopt;
        QList<Failure> failures = {};
        bool clipboardProtected = false;
        bool clipboardWriteFailed = false;
        bool allowUnverifiedPaste = false;
        std::optional<QString> selectionAfter = u"選んだ文字"_s;
        TextInserter::Secrecy secrecy = TextInserter::Secrecy::Ordinary;
    };
    const auto keysNotSent = [](std::function<void(Fixture&)> arrange) {
        return [arrange](Fixture& f) {
            arrange(f);
            f.keys.pasteKeysSent = false;
        };
    };
    const auto secret = TextInserter::Secrecy::Secret;
    const auto desktopNeverTakes = [](Fixture& f) { f.pasteboard.setDesktopTakes(true); };
    const Row rows[] = {
        // Pasted, both lent and given back.
        {.name = "terminal the bus sees, two lines", .arrange = seenTerminal, .text = twoLines,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "xterm, which the bus cannot see", .arrange = unseenXterm, .text = twoLines,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "xterm, beside a menu item another program left focused", .arrange = [unseenXterm](Fixture& f) {
             unseenXterm(f);
             menuItemLeftFocusedByAnotherProgram(f);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "terminal found only through its application", .arrange = [](Fixture& f) {
             f.accessibility.focusFails(Accessibility::FocusError::CannotComplete);
             f.accessibility.applicationFocus[kFrontPid] = element(AccessibleRole::Terminal);
             alacrittyInFront(f);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "a known terminal whose editing area has another role", .arrange = [](Fixture& f) {
             f.accessibility.focusOn(canvas());
             alacrittyInFront(f);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "CR LF", .arrange = seenTerminal, .text = u"一行目\r\n二行目"_s, .kind = Kind::PastedIntoTerminal,
         .path = Path::TerminalPasted, .keys = pasted},
        {.name = "a lone CR, which is typed as Return too", .arrange = unseenXterm, .text = u"一行目\r"_s,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted},
        {.name = "allowed the unverified paste: still its own key", .arrange = unseenXterm, .text = twoLines,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted,
         .allowUnverifiedPaste = true},
        // No selection to lend (a compositor without one): the clipboard
        // alone, pasted with the terminal's own clipboard key.
        {.name = "no primary selection, a terminal pasting the clipboard with Ctrl+Shift+V",
         .arrange = [unseenAlacritty](Fixture& f) {
             unseenAlacritty(f);
             f.pasteboard.setNoSelection(true);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPastedWithItsKey,
         .keys = {u"terminal clipboard paste"_s}},
        {.name = "the selection refuses our text, the same terminal", .arrange = [unseenAlacritty](Fixture& f) {
             unseenAlacritty(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPastedWithItsKey,
         .keys = {u"terminal clipboard paste"_s}},
        {.name = "no primary selection, the bus sees the terminal and the table knows it",
         .arrange = [seenTerminal](Fixture& f) {
             seenTerminal(f);
             alacrittyInFront(f);
             f.pasteboard.setNoSelection(true);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPastedWithItsKey,
         .keys = {u"terminal clipboard paste"_s}},
        // Typed: nothing in it presses Return.
        {.name = "one line, terminal the bus sees", .arrange = seenTerminal, .text = u"一行だけ"_s,
         .kind = Kind::TypedIntoTerminal, .path = Path::TerminalTyped, .keys = {u"type:一行だけ"_s}},
        {.name = "one line, xterm", .arrange = unseenXterm, .text = u"一行だけ"_s, .kind = Kind::TypedIntoTerminal,
         .path = Path::TerminalTypedUnseen, .keys = {u"type:一行だけ"_s}},
        // U+2028: typed as a character of its own, never as Return.
        {.name = "a line separator", .arrange = unseenXterm, .text = u"一\u2028二"_s, .kind = Kind::TypedIntoTerminal,
         .path = Path::TerminalTypedUnseen, .keys = {u"type:一\u2028二"_s}},
        // The paste cannot be made: nothing typed, the user told where the text is.
        {.name = "image copied: kept, the text only in the history", .arrange = [seenTerminal](Fixture& f) {
             seenTerminal(f);
             clipboardHoldsImage(f);
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .failures = {Failure{false, false}}, .clipboardProtected = true},
        // xterm's Shift+Insert pastes only the selection, which still holds
        // what the user selected: no key pastes the text there.
        {.name = "the selection refuses our text", .arrange = [unseenXterm](Fixture& f) {
             unseenXterm(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .clipboardAfter = twoLines, .failures = {Failure{true, true, QString()}}},
        {.name = "a terminal known only by its role, the selection refuses", .arrange = [seenTerminal](Fixture& f) {
             seenTerminal(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .clipboardAfter = twoLines, .failures = {Failure{true, true, u"Ctrl+Shift+V"_s}}},
        // The desktop never took our copy: nothing pressed, the copy left
        // with the terminal's own key.
        {.name = "the desktop never takes the copy", .arrange = [unseenAlacritty, desktopNeverTakes](Fixture& f) {
             unseenAlacritty(f);
             desktopNeverTakes(f);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = {},
         .clipboardAfter = twoLines, .failures = {Failure{true, true, u"Ctrl+Shift+V"_s}}},
        // A password field's text: lent concealed, and left nowhere.
        {.name = "a password, pasted", .arrange = unseenXterm, .text = twoLines, .kind = Kind::PastedIntoTerminal,
         .path = Path::TerminalPasted, .keys = pasted, .secrecy = secret},
        {.name = "a password, the selection refuses", .arrange = [unseenXterm](Fixture& f) {
             unseenXterm(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .failures = {Failure{false, false}}, .secrecy = secret},
        {.name = "a password, no primary selection: the terminal's own key", .arrange = [unseenAlacritty](Fixture& f) {
             unseenAlacritty(f);
             f.pasteboard.setNoSelection(true);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPastedWithItsKey,
         .keys = {u"terminal clipboard paste"_s}, .secrecy = secret},
        {.name = "a password, no primary selection, the terminal's own key held here",
         .arrange = [unseenAlacritty](Fixture& f) {
             unseenAlacritty(f);
             f.pasteboard.setNoSelection(true);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+V"_s});
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .failures = {Failure{false, false}}, .secrecy = secret},
        {.name = "a password, the desktop never takes the copy",
         .arrange = [unseenAlacritty, desktopNeverTakes](Fixture& f) {
             unseenAlacritty(f);
             desktopNeverTakes(f);
         },
         .text = twoLines, .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = {},
         .failures = {Failure{false, false}}, .secrecy = secret},
        {.name = "no primary selection, the terminal's own key held here", .arrange = [unseenAlacritty](Fixture& f) {
             unseenAlacritty(f);
             f.pasteboard.setNoSelection(true);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+V"_s});
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .clipboardAfter = twoLines, .failures = {Failure{true, true, QString()}}},
        // The paste key could not be sent: the loan ends at once and the text
        // is left for the terminal's own key, in the selection too where
        // that key pastes it.
        {.name = "xterm, Shift+Insert not sent", .arrange = keysNotSent(unseenXterm), .text = twoLines,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted, .clipboardAfter = twoLines,
         .failures = {Failure{true, true, u"Shift+Insert"_s}}, .selectionAfter = twoLines},
        {.name = "Alacritty, the paste key not sent", .arrange = keysNotSent(unseenAlacritty), .text = twoLines,
         .kind = Kind::PastedIntoTerminal, .path = Path::TerminalPasted, .keys = pasted, .clipboardAfter = twoLines,
         .failures = {Failure{true, true, u"Ctrl+Shift+V"_s}}},
        {.name = "the clipboard refuses our copy", .arrange = [seenTerminal](Fixture& f) {
             seenTerminal(f);
             f.pasteboard.setFailWrites(true);
         },
         .text = twoLines, .kind = Kind::TerminalPasteRefused, .path = Path::TerminalPasteRefused, .keys = {},
         .clipboardAfter = std::nullopt, .failures = {Failure{false, false}}, .clipboardWriteFailed = true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        row.arrange(f);
        const auto clipboardBefore = f.pasteboard.content();
        const auto permission = row.allowUnverifiedPaste
            ? std::optional(TextInserter::UnverifiedPastePermission{{u"XTerm"_s}, kFrontPid})
            : std::nullopt;
        const auto outcome = f.inserter.insert(row.text, permission, row.secrecy);
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(outcome.clipboardProtected, row.clipboardProtected);
        EXPECT_EQ(outcome.clipboardWriteFailed, row.clipboardWriteFailed);
        ASSERT_EQ(f.traces.size(), 1);
        EXPECT_TRUE(f.traces[0].contains(TextInserter::label(row.path))) << f.traces[0].toStdString();
        EXPECT_EQ(f.keys.events, row.keys);
        if (row.kind == Kind::PastedIntoTerminal) {
            // Lent to the paste: whichever the terminal pastes holds the
            // text, concealed from the managers that keep a history of either;
            // a selection not lent is left as it was.
            const bool selectionLent = row.path != Path::TerminalPastedWithItsKey;
            EXPECT_EQ(f.clipboardText(), row.text);
            EXPECT_EQ(f.pasteboard.selection(), selectionLent ? row.text : u"選んだ文字"_s);
            for (const QString& marker : {ClipboardBorrowing::kConcealedType, ClipboardBorrowing::kPasswordManagerHintType}) {
                EXPECT_TRUE(f.pasteboard.holdsType(marker)) << marker.toStdString();
                if (selectionLent) {
                    EXPECT_TRUE(f.pasteboard.selectionMarkerTypes().contains(marker)) << marker.toStdString();
                }
            }
        }
        QCoreApplication::sendPostedEvents(); // the keyboard's answer
        f.clock.advance(TextInserter::kAutoCopyLifetime);
        if (row.clipboardAfter) {
            EXPECT_EQ(f.clipboardText(), row.clipboardAfter);
        } else if (row.kind == Kind::PastedIntoTerminal) {
            EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s); // given back, marked as no new copy
        } else if (!row.clipboardWriteFailed) {
            EXPECT_EQ(f.pasteboard.content(), clipboardBefore);
        }
        EXPECT_EQ(f.pasteboard.selection(), row.selectionAfter);
        EXPECT_EQ(f.failures, row.failures);
        f.clock.advance(TextInserter::kSecureCopyLifetime);
        if (row.secrecy == secret) {
            EXPECT_NE(f.clipboardText(), row.text) << "a password left on the clipboard";
            EXPECT_NE(f.pasteboard.selection(), row.text) << "a password left in the selection";
        }
    }
}

// A clipboard that refuses our copy still holds what the user copied (a
// password, say): Ctrl+V then would insert that, so nothing is pasted.
TEST(TextInserterTest, AClipboardThatRefusesOurCopyIsNeverPasted)
{
    const QStringList typed{u"type:"_s + kText};
    struct Row {
        const char* name;
        std::function<std::shared_ptr<FakeElement>()> focus; // none: no focus
        std::optional<TextInserter::UnverifiedPastePermission> permission;
        Outcome outcome;
        Path path;
        QStringList keys;
    };
    const Outcome protectedSecure = [] {
        auto o = Outcome::secureField(false);
        o.clipboardProtected = true;
        return o;
    }();
    const Outcome failedLeft = [] {
        auto o = Outcome::of(Kind::LeftInClipboard);
        o.clipboardWriteFailed = true;
        return o;
    }();
    const Row rows[] = {
        {"text field: typed instead", textField, {}, Outcome::of(Kind::Typed), Path::TextFieldTypedUnborrowed, typed},
        {"canvas: typed without a copy", canvas, {}, Outcome::typedWithoutClipboardCopy(false),
         Path::CanvasTypedNoCopy, typed},
        {"password field: nothing inserted", [] { return element(AccessibleRole::PasswordField); }, {}, protectedSecure,
         Path::SecureField, {}},
        {"unverified paste: left, not pasted", {}, allowFront(), failedLeft, Path::NoTarget, {}},
        // The fallback copy failed: the outcome says so, not that it is there.
        {"no field", [] { return element(AccessibleRole::Button); }, {}, failedLeft, Path::NoTarget, {}},
        {"highlighted option of a web combo box", comboBoxOption, {}, failedLeft, Path::NoTargetAfterRescue, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.setFailWrites(true);
        if (row.focus)
            f.accessibility.focusOn(row.focus());
        else
            f.accessibility.focusFails(Accessibility::FocusError::Other);
        EXPECT_EQ(f.inserter.insert(kText, row.permission), row.outcome);
        EXPECT_EQ(f.keys.events, row.keys);
        ASSERT_EQ(f.traces.size(), 1);
        EXPECT_TRUE(f.traces[0].contains(TextInserter::label(row.path))) << f.traces[0].toStdString();
    }
}

// The fallback copy over our own earlier copy, and without the permission,
// says when its write failed too.
TEST(TextInserterTest, AFallbackCopyThatFailsIsNeverTakenAsDone)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&)> arrange;
        Kind kind;
    };
    const Row rows[] = {
        {"no permission", [](Fixture& f) { f.accessibility.trusted = false; }, Kind::NoPermission},
        {"over our own copy typed into a canvas a moment ago", [](Fixture& f) {
             f.accessibility.focusOn(canvas());
             ASSERT_EQ(f.inserter.insert(u"一つ目"_s), Outcome::of(Kind::Typed));
             f.accessibility.focusFails(Accessibility::FocusError::Other);
             f.keys.events.clear();
         },
         Kind::LeftInClipboard},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.accessibility.focusFails(Accessibility::FocusError::Other);
        row.arrange(f);
        f.pasteboard.setFailWrites(true);
        const auto outcome = f.inserter.insert(kText);
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_TRUE(outcome.clipboardWriteFailed);
        EXPECT_FALSE(outcome.clipboardProtected);
        EXPECT_TRUE(f.keys.events.isEmpty());
    }
}

TEST(TextInserterTest, TraceLinesNameTheApplicationAndRoleExceptForPasswords)
{
    Fixture f;
    f.accessibility.focusOn(textField());
    f.inserter.insert(kText);
    f.accessibility.focusOn(element(AccessibleRole::PasswordField));
    f.inserter.insert(kText);
    f.accessibility.trusted = false;
    f.inserter.insert(kText);
    EXPECT_EQ(f.traces, (QStringList{u"挿入: 経路=入力欄:Ctrl+V 相手=org.mozilla.firefox 部品=entry"_s,
                                     u"挿入: 経路=パスワード欄(控えは60秒) 相手=不明 部品=不明"_s,
                                     u"挿入: 経路=権限なし 相手=org.mozilla.firefox 部品=不明"_s}));
}

// --- After a paste ---

TEST(TextInserterTest, LandedPasteGivesEveryTypeOfTheClipboardBack)
{
    Fixture f;
    const QList<Pasteboard::Format> html{{u"text/html"_s, "<b>x</b>"}, {u"text/plain"_s, "x"}};
    f.pasteboard.copyByOtherProgram(html);
    auto field = textField();
    f.accessibility.focusOn(field);
    f.inserter.insert(kText);
    field->characters = 3 + kText.size();
    f.clock.advance(800ms);
    auto expected = html;
    expected.append({ClipboardBorrowing::kTransientType, {}});
    EXPECT_EQ(f.pasteboard.content(), expected);
    f.clock.advance(10s);
    EXPECT_TRUE(f.failures.isEmpty());
}

TEST(TextInserterTest, PasteChecksEndAsTheFieldAndTheUserDecide)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&, FakeElement&)> during; // after the paste
        std::chrono::milliseconds wait;
        std::optional<QString> clipboard;                  // afterwards
        bool markers = false;                              // our markers still on it
        QList<Failure> failures;
        TextInserter::Secrecy secrecy = TextInserter::Secrecy::Ordinary;
    };
    const Row rows[] = {
        {"field unreadable: given back at the first check", [](Fixture&, FakeElement& e) {
             e.characters.reset();
             e.range.reset();
         },
         800ms, u"まえのコピー"_s, false, {}},
        {"field unchanged: plain copy left and reported at 6 s", [](Fixture&, FakeElement&) {}, 6s, kText, false,
         {Failure{true, true}}},
        {"field unchanged at 2 s: still ours", [](Fixture&, FakeElement&) {}, 2s, kText, true, {}},
        // A password field's text is left nowhere: the user speaks it again.
        {"a password, field unchanged: given back and reported at 6 s", [](Fixture&, FakeElement&) {}, 6s,
         u"まえのコピー"_s, false, {Failure{false, false}}, TextInserter::Secrecy::Secret},
        {"user copied meanwhile: left alone", [](Fixture& f, FakeElement&) {
             f.pasteboard.copyTextByOtherProgram(u"ユーザー"_s);
         },
         6s, u"ユーザー"_s, false, {Failure{false, true}}},
        // The plain copy left for the user is a write too: failed, the
        // notice must not offer a paste of what is not there.
        {"field unchanged, the plain copy not written: only in the history", [](Fixture& f, FakeElement&) {
             f.pasteboard.setFailWrites(true);
         },
         6s, std::nullopt, false, {Failure{false, true}}},
        {"user typed in the same application: given back", [](Fixture& f, FakeElement&) {
             f.keys.idleSeconds = 0.05;
             f.clock.advance(300ms);
         },
         500ms, u"まえのコピー"_s, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        auto field = textField();
        f.accessibility.focusOn(field);
        ASSERT_EQ(f.inserter.insert(kText, std::nullopt, row.secrecy), Outcome::of(Kind::Pasted));
        row.during(f, *field);
        f.clock.advance(row.wait);
        EXPECT_EQ(f.clipboardText(), row.clipboard);
        EXPECT_EQ(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType), row.markers);
        EXPECT_EQ(f.failures, row.failures);
    }
}

TEST(TextInserterTest, OnlyTheLatestInsertionReportsThatItDidNotLand)
{
    Fixture f;
    f.pasteboard.copyByOtherProgram({{kPng, "png"}});
    f.accessibility.focusOn(textField());
    f.inserter.insert(kText); // typed: the image cannot be borrowed
    f.clock.advance(1s);
    f.inserter.insert(kText);
    f.clock.advance(5500ms); // the first check gives up here
    EXPECT_TRUE(f.failures.isEmpty());
    f.clock.advance(1s);
    EXPECT_EQ(f.failures, (QList<Failure>{Failure{false, false}}));
}

// A dictation that finds its own pasted text still lent borrows on: the
// user's copy is kept once and given back once, after the last insertion.
TEST(TextInserterTest, DictationWhileAPasteIsStillLentBorrowsOnAndGivesTheUsersCopyBackOnce)
{
    struct Row {
        const char* name;
        std::function<std::shared_ptr<FakeElement>()> second; // focused for the second dictation
        Outcome outcome;
        QStringList keys;
        std::chrono::milliseconds givenBackAfter; // after the second dictation
    };
    const Row rows[] = {
        {"the same field: pasted again", textField, Outcome::of(Kind::Pasted), {u"paste"_s}, 800ms},
        {"a canvas: typed with a copy", canvas, Outcome::of(Kind::Typed), {u"type:次"_s}, 4s},
        {"a password field: a concealed copy", [] { return element(AccessibleRole::PasswordField); },
         Outcome::secureField(false), {}, 60s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        auto field = textField();
        f.accessibility.focusOn(field);
        ASSERT_EQ(f.inserter.insert(kText), Outcome::of(Kind::Pasted));
        field->characters = 3 + kText.size();
        f.clock.advance(300ms); // before the first paste's check
        auto second = row.second();
        f.accessibility.focusOn(second);
        f.keys.events.clear();
        EXPECT_EQ(f.inserter.insert(u"次"_s), row.outcome);
        EXPECT_EQ(f.keys.events, row.keys);
        EXPECT_EQ(f.clipboardText(), u"次"_s);
        if (second->characters)
            second->characters = *second->characters + 1;
        // The first paste's give-back finds the clipboard moved on and keeps out.
        f.clock.advance(row.givenBackAfter - 1ms);
        EXPECT_EQ(f.clipboardText(), u"次"_s);
        f.clock.advance(1ms);
        EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
        const int writes = f.pasteboard.writes();
        f.clock.advance(70s);
        EXPECT_EQ(f.pasteboard.writes(), writes) << "given back once";
        EXPECT_TRUE(f.failures.isEmpty());
    }
}

// --- Reading ahead ---

TEST(TextInserterTest, ReadAheadSparesTheInsertionEveryFocusQueryWhileNothingMoved)
{
    Fixture f;
    std::vector<std::function<void()>> background;
    TextInserter inserter{{&f.accessibility, &f.pasteboard, &f.keys, &f.workspace, &f.clock},
                          [&](std::function<void()> work) { background.push_back(std::move(work)); }};
    clipboardHoldsText(f);
    auto field = textField();
    f.accessibility.focusOn(field);
    inserter.readAhead();
    EXPECT_EQ(f.accessibility.focusQueries, 0) << "read on the background runner, not here";
    ASSERT_EQ(background.size(), 1u);
    background.front()();
    EXPECT_EQ(f.accessibility.focusQueries, 1);
    const int prompts = f.accessibility.prompts;
    const int frontQueries = f.workspace.frontmostQueries;
    const int rangeReads = field->rangeReads;

    // The text position read ahead is the one the paste check compares with.
    EXPECT_EQ(inserter.insert(kText), Outcome::of(Kind::Pasted));
    EXPECT_EQ(f.accessibility.focusQueries, 1);
    EXPECT_EQ(f.accessibility.prompts, prompts);
    EXPECT_EQ(field->rangeReads, rangeReads) << "no text moved: the caret read ahead holds";
    EXPECT_EQ(f.workspace.frontmostQueries, frontQueries + 1) << "the front application is asked once";
    EXPECT_EQ(inserter.lastInsertionPid(), kFrontPid);
    f.clock.advance(6s);
    EXPECT_EQ(f.clipboardText(), kText) << "the field did not change: the text stays for the user";

    // The next insertion has no read ahead: it reads for itself.
    EXPECT_EQ(inserter.insert(kText), Outcome::of(Kind::Pasted));
    EXPECT_EQ(f.accessibility.focusQueries, 2);
}

// The read may ask this process's own windows, which answer on the caller's
// thread: the caller learns that the read is in from its event loop, never
// by waiting on the read's thread.
TEST(TextInserterTest, TheCallerHearsOfTheReadAheadOnItsOwnThreadOnceItIsIn)
{
    Fixture f;
    std::vector<std::function<void()>> background;
    auto inserter = std::make_unique<TextInserter>(
        TextInserter::Services{&f.accessibility, &f.pasteboard, &f.keys, &f.workspace, &f.clock},
        [&](std::function<void()> work) { background.push_back(std::move(work)); });
    clipboardHoldsText(f);
    f.accessibility.focusOn(textField());

    int heard = 0;
    inserter->afterReadAhead([&] { ++heard; });
    EXPECT_EQ(heard, 1) << "nothing under way: at once";

    inserter->readAhead();
    inserter->afterReadAhead([&] { ++heard; });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(heard, 1) << "not before the read is in";
    std::thread reader(background.front());
    reader.join();
    EXPECT_EQ(heard, 1) << "not on the read's thread";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(inserter->insert(kText), Outcome::of(Kind::Pasted));
    EXPECT_EQ(f.accessibility.focusQueries, 1) << "the insertion took the read ahead";

    // An inserter gone before the news arrives calls nobody.
    background.clear();
    inserter->readAhead();
    inserter->afterReadAhead([&] { ++heard; });
    std::thread(background.front()).join();
    inserter.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(heard, 2);
}

TEST(TextInserterTest, ReadAheadIsSetAsideOnceTheFocusOrTheFrontApplicationMoved)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&)> meanwhile; // between the stop and the insertion
        Outcome outcome;
        QStringList keys;
    };
    const Row rows[] = {
        {"focus moved to a password field: no key", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::PasswordField));
         },
         Outcome::secureField(false), {}},
        {"focus lost", [](Fixture& f) { f.accessibility.focusFails(Accessibility::FocusError::Other); },
         Outcome::of(Kind::LeftInClipboard), {}},
        {"another application in front, its focus unseen", [](Fixture& f) {
             f.workspace.frontmost = FrontmostApplication{77, u"org.example.Term"_s, u"Term"_s};
             f.accessibility.focus = {element(AccessibleRole::StaticText), Accessibility::FocusError::None};
         },
         Outcome::of(Kind::LeftInClipboard), {}},
        {"read ahead too long ago", [](Fixture& f) {
             f.accessibility.focus = {element(AccessibleRole::StaticText), Accessibility::FocusError::None};
             f.clock.advance(std::chrono::seconds(int(TextInserter::kReadAheadLifetimeSeconds)));
         },
         Outcome::of(Kind::LeftInClipboard), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.accessibility.focusOn(textField());
        f.inserter.readAhead();
        row.meanwhile(f);
        EXPECT_EQ(f.inserter.insert(kText), row.outcome);
        EXPECT_EQ(f.keys.events, row.keys);
    }
}

// The clipboard's owner is asked for its content soon after the stop, not
// between the recognised text and the paste; a copy made in between is what
// the user gets back.
TEST(TextInserterTest, TheClipboardReadAheadServesOnlyWhileNothingWasCopied)
{
    struct Row {
        const char* name;
        std::optional<QString> copiedMeanwhile;
        int readsAtTheInsertion;
        QString givenBack;
    };
    const Row rows[] = {
        {"nothing copied since: not asked again", std::nullopt, 0, u"まえのコピー"_s},
        {"copied after the stop: read afresh", u"あとのコピー"_s, 1, u"あとのコピー"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        auto field = textField();
        f.accessibility.focusOn(field);
        f.inserter.readAhead();
        f.clock.advance(0ms);
        if (row.copiedMeanwhile)
            f.pasteboard.copyTextByOtherProgram(*row.copiedMeanwhile);
        const int reads = f.pasteboard.formatReads();
        ASSERT_EQ(f.inserter.insert(kText), Outcome::of(Kind::Pasted));
        EXPECT_EQ(f.pasteboard.formatReads() - reads, row.readsAtTheInsertion);
        field->characters = 3 + kText.size();
        f.clock.advance(800ms);
        EXPECT_EQ(f.clipboardText(), row.givenBack);
    }
}

// The user types into the field while recognition runs, then the paste goes
// nowhere: the check must not take the typing for the paste and give the
// clipboard back, which would lose the text without a word.
TEST(TextInserterTest, TypingBetweenTheStopAndThePasteIsNotTakenForTheLandedPaste)
{
    struct Row {
        const char* name;
        std::optional<quint64> textEditsAfterTyping; // what the layer tells afterwards
    };
    const Row rows[] = {
        {"the layer saw the typing", 1},
        {"the layer cannot tell", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        auto field = textField();
        f.accessibility.focusOn(field);
        f.inserter.readAhead();
        field->characters = 5;
        field->range = TextRange{5, 0};
        f.accessibility.textEdits = row.textEditsAfterTyping;
        ASSERT_EQ(f.inserter.insert(kText), Outcome::of(Kind::Pasted));
        f.clock.advance(6s);
        EXPECT_EQ(f.clipboardText(), kText) << "the text stays for a paste by hand";
        EXPECT_EQ(f.failures, (QList<Failure>{Failure{true, true}}));
    }
}

// A loaded machine sends the paste keys late and the field reads the
// clipboard later still: the check must not count the sender's delay as the
// user's own input and give the user's copy back before the field read the
// text, which would paste the user's copy instead.
TEST(TextInserterTest, ALateSentPasteKeyIsNotTakenForTheUsersInput)
{
    Fixture f;
    clipboardHoldsText(f);
    auto field = textField();
    f.accessibility.focusOn(field);
    f.keys.holdPasteSends = true;
    ASSERT_EQ(f.inserter.insert(kText), Outcome::of(Kind::Pasted));
    f.clock.advance(300ms);
    f.keys.sendHeldPastes();
    // Idle since the keys went out, as the X server counts it.
    f.keys.idleSeconds = 0.5;
    f.clock.advance(500ms); // the first check
    EXPECT_EQ(f.clipboardText(), kText) << "still lent: the field has not read it yet";
    field->characters = 3 + kText.size();
    field->range = TextRange{3 + int(kText.size()), 0};
    f.keys.idleSeconds = 1.7;
    f.clock.advance(1200ms); // the second check sees the paste
    EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
    EXPECT_TRUE(f.failures.isEmpty());
}

// A field too busy to answer the check has often not read the paste yet
// either: the give-back waits for its read, so that it pastes the text and
// not the user's copy.
TEST(TextInserterTest, TheGiveBackWaitsForABusyFieldsReadOfThePaste)
{
    for (const bool fieldReads : {true, false}) {
        SCOPED_TRACE(fieldReads ? "reads late: given back at its read"
                                : "never reads: left for the user, who hears that it may not have arrived");
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.setTellsReads(true);
        auto field = textField();
        f.accessibility.focusOn(field);
        ASSERT_EQ(f.inserter.insert(kText), Outcome::of(Kind::Pasted));
        field->characters.reset(); // the busy field answers nothing
        field->range.reset();
        f.clock.advance(800ms); // the first check
        f.clock.advance(fieldReads ? 1500ms : TextInserter::kAutoCopyLifetime - 1ms);
        EXPECT_EQ(f.clipboardText(), kText) << "still lent";
        if (fieldReads) {
            f.pasteboard.readBy(Pasteboard::Reader::Front);
            EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
            EXPECT_TRUE(f.failures.isEmpty());
            continue;
        }
        f.clock.advance(1ms);
        EXPECT_EQ(f.clipboardText(), kText);
        EXPECT_FALSE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
        EXPECT_EQ(f.failures, (QList<Failure>{Failure{.speechIsOnClipboard = true, .replacedSomething = true,
                                                      .unconfirmed = true}}));
    }
}

// Clipboard managers read each new clipboard at once, often before the
// paste does. Only a read after the paste keys, by the program in front or
// by one the clipboard cannot tell (the desktop's bridge reads for its
// programs), is the paste; unread by the limit, the text is left for the
// user, who hears that it may not have arrived. On every road that presses
// a paste no field check can see.
TEST(TextInserterTest, OnlyAReadAfterTheKeysByTheProgramInFrontIsThePaste)
{
    using Reader = Pasteboard::Reader;
    struct Row {
        const char* name;
        std::vector<Reader> beforeKeys; // while the desktop takes our copy over
        std::vector<Reader> afterKeys;
        bool pasted;
    };
    const Row rows[] = {
        {"the program in front reads", {}, {Reader::Front}, true},
        {"a clipboard manager first, then the program in front", {Reader::Other}, {Reader::Other, Reader::Front},
         true},
        {"a reader that cannot be told, after the keys", {}, {Reader::Unknown}, true},
        {"only a clipboard manager, before and after the keys", {Reader::Other}, {Reader::Other}, false},
        {"reads before the keys only", {Reader::Unknown, Reader::Front}, {}, false},
        {"nobody reads", {}, {}, false},
    };
    struct Road {
        const char* name;
        std::function<void(Fixture&)> arrange;
        QString text;
        std::optional<TextInserter::UnverifiedPastePermission> permission;
        std::optional<QString> pasteKey; // of the advice
    };
    const Road roads[] = {
        {"xterm, two lines", [](Fixture& f) {
             f.accessibility.focusFails(Accessibility::FocusError::Other);
             xtermInFront(f);
         },
         u"一行目\n二行目"_s, std::nullopt, u"Shift+Insert"_s},
        {"a text field that cannot be read", [](Fixture& f) {
             auto field = textField();
             field->characters.reset();
             field->range.reset();
             f.accessibility.focusOn(field);
         },
         kText, std::nullopt, std::nullopt},
        {"the unverified paste", [](Fixture& f) { f.accessibility.focusFails(Accessibility::FocusError::Other); },
         kText, allowFront(), std::nullopt},
    };
    for (const Road& road : roads)
    for (const Row& row : rows) {
        SCOPED_TRACE(road.name);
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        f.pasteboard.setTellsReads(true);
        f.pasteboard.setDesktopTakes(true);
        road.arrange(f);
        f.inserter.insert(road.text, road.permission);
        for (const Reader who : row.beforeKeys)
            f.pasteboard.readBy(who);
        ASSERT_TRUE(f.keys.events.isEmpty());
        f.pasteboard.takenByDesktop();
        ASSERT_EQ(f.keys.events.size(), 1);
        for (const Reader who : row.afterKeys)
            f.pasteboard.readBy(who);
        f.clock.advance(10s);
        if (row.pasted) {
            EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
            EXPECT_EQ(f.pasteboard.selection(), u"選んだ文字"_s);
            EXPECT_TRUE(f.failures.isEmpty());
            continue;
        }
        EXPECT_EQ(f.clipboardText(), road.text);
        EXPECT_FALSE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
        // xterm's Shift+Insert pastes the selection: the text is there too.
        EXPECT_EQ(f.pasteboard.selection(), road.pasteKey ? road.text : u"選んだ文字"_s);
        EXPECT_EQ(f.failures, (QList<Failure>{Failure{true, true, road.pasteKey, /*unconfirmed=*/true}}));
    }
}

// --- The hand-over of a paste ---

TEST(TextInserterTest, WorkAfterAnInsertionWaitsUntilTheFieldReadThePaste)
{
    struct Row {
        const char* name;
        std::function<void(Fixture&)> setUp;
        bool pasteboardTells = true;
        bool fieldReads = false;
        // When the work ran, after the insertion; nullopt: at once.
        std::optional<std::chrono::milliseconds> ranAfter;
    };
    const Row rows[] = {
        {"the field reads the paste", [](Fixture& f) { f.accessibility.focusOn(textField()); }, true, true, 0ms},
        {"the field never reads it: at the limit", [](Fixture& f) { f.accessibility.focusOn(textField()); }, true,
         false, TextInserter::kHandOverLimit},
        {"a clipboard that cannot tell", [](Fixture& f) { f.accessibility.focusOn(textField()); }, false, false,
         std::nullopt},
        {"typed: nothing to read", [](Fixture& f) {
             f.accessibility.focusOn(canvas());
             clipboardHoldsImage(f);
         },
         true, false, std::nullopt},
        {"password field: nothing pressed", [](Fixture& f) {
             f.accessibility.focusOn(element(AccessibleRole::PasswordField));
         },
         true, false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.setTellsReads(row.pasteboardTells);
        row.setUp(f);
        f.inserter.insert(kText);
        int ran = 0;
        f.inserter.afterHandOver([&] { ++ran; });
        if (!row.ranAfter) {
            EXPECT_EQ(ran, 1);
            continue;
        }
        EXPECT_EQ(ran, 0);
        if (row.fieldReads)
            f.pasteboard.readBy(Pasteboard::Reader::Front);
        f.clock.advance(*row.ranAfter - 1ms);
        EXPECT_EQ(ran, row.fieldReads ? 1 : 0);
        f.clock.advance(1s);
        EXPECT_EQ(ran, 1) << "once, whatever comes later";
        if (!row.fieldReads)
            f.pasteboard.readBy(Pasteboard::Reader::Front);
        EXPECT_EQ(ran, 1);
    }
}

// Under GNOME the desktop takes our copy over before its programs can paste
// it: a paste before that inserts the user's copy from before, unnoticed.
TEST(TextInserterTest, APasteWaitsUntilTheDesktopHoldsOurCopyAndIsNeverPressedWithoutIt)
{
    struct Row {
        const char* name;
        std::optional<TextInserter::UnverifiedPastePermission> permission;
        bool taken; // within the limit
    };
    const Row rows[] = {
        {"text field, taken", {}, true},
        {"text field, never taken", {}, false},
        {"unverified paste, taken", allowFront(), true},
        {"unverified paste, never taken", allowFront(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        clipboardHoldsText(f);
        f.pasteboard.setDesktopTakes(true);
        f.pasteboard.setTellsReads(true);
        auto field = textField();
        if (row.permission)
            f.accessibility.focusFails(Accessibility::FocusError::Other);
        else
            f.accessibility.focusOn(field);
        const auto outcome = f.inserter.insert(kText, row.permission);
        EXPECT_EQ(outcome.kind, row.permission ? Kind::PastedWithoutConfirmation : Kind::Pasted);
        int handedOver = 0;
        f.inserter.afterHandOver([&] { ++handedOver; });
        f.clock.advance(TextInserter::kDesktopTakeLimit - 1ms);
        EXPECT_TRUE(f.keys.events.isEmpty()) << "pressed before the desktop held our copy";
        EXPECT_EQ(handedOver, 0);
        if (row.taken) {
            f.pasteboard.takenByDesktop();
            EXPECT_EQ(f.keys.events, QStringList{u"paste"_s});
            f.pasteboard.readBy(Pasteboard::Reader::Front); // the field's read of the paste
            EXPECT_EQ(handedOver, 1);
            field->characters = 3 + kText.size();
            f.clock.advance(TextInserter::kAutoCopyLifetime);
            EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
            EXPECT_TRUE(f.failures.isEmpty());
            continue;
        }
        f.clock.advance(1ms);
        EXPECT_EQ(handedOver, 1);
        // The user is told, and the text waits as an ordinary copy.
        EXPECT_EQ(f.failures, QList<Failure>{(Failure{true, true})});
        EXPECT_EQ(f.clipboardText(), kText);
        EXPECT_FALSE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
        f.pasteboard.takenByDesktop(); // too late: nothing is pressed, nothing given back
        f.clock.advance(10s);
        EXPECT_TRUE(f.keys.events.isEmpty());
        EXPECT_EQ(f.clipboardText(), kText);
        EXPECT_EQ(f.failures.size(), 1);
    }
}

// --- Copies that live a while ---

TEST(TextInserterTest, TwoCanvasDictationsGiveTheFirstOriginalBack)
{
    Fixture f;
    clipboardHoldsText(f);
    f.accessibility.focusOn(canvas());
    f.inserter.insert(u"一"_s);
    f.clock.advance(2s);
    f.inserter.insert(u"二"_s);
    EXPECT_EQ(f.clipboardText(), u"二"_s);
    f.clock.advance(2s); // the first give-back finds the second copy and keeps out
    EXPECT_EQ(f.clipboardText(), u"二"_s);
    f.clock.advance(2s);
    EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
    EXPECT_TRUE(f.pasteboard.holdsType(ClipboardBorrowing::kTransientType));
}

TEST(TextInserterTest, TwoPasswordCopiesGiveTheTextFromBeforeBack)
{
    Fixture f;
    clipboardHoldsText(f);
    f.accessibility.focusOn(element(AccessibleRole::PasswordField));
    f.inserter.insert(u"pw1"_s);
    f.clock.advance(30s);
    EXPECT_EQ(f.inserter.insert(u"pw2"_s), Outcome::secureField(false));
    f.clock.advance(59s);
    EXPECT_EQ(f.clipboardText(), u"pw2"_s);
    f.clock.advance(1s);
    EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
    EXPECT_TRUE(f.keys.events.isEmpty());
}

// Nothing else could get the password into the field, and its text goes
// nowhere else: the copy goes over the image and nothing reports it as lost.
TEST(TextInserterTest, APasswordOverAnImageIsCopiedAndTheClipboardEmptiedAfterAMinute)
{
    Fixture f;
    clipboardHoldsImage(f);
    f.accessibility.focusOn(element(AccessibleRole::PasswordField));
    EXPECT_EQ(f.inserter.insert(u"pw"_s), Outcome::secureField(true));
    EXPECT_EQ(f.clipboardText(), u"pw"_s);
    EXPECT_TRUE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
    f.clock.advance(59s);
    EXPECT_EQ(f.clipboardText(), u"pw"_s);
    f.clock.advance(1s);
    EXPECT_EQ(f.pasteboard.types(), QStringList{});
    EXPECT_TRUE(f.failures.isEmpty());
    EXPECT_TRUE(f.keys.events.isEmpty());
}

TEST(TextInserterTest, UnverifiedPasteGivesBackAfterFourSeconds)
{
    Fixture f;
    clipboardHoldsText(f);
    f.accessibility.focusFails(Accessibility::FocusError::Other);
    f.inserter.insert(kText, allowFront());
    f.clock.advance(3900ms);
    EXPECT_EQ(f.clipboardText(), kText);
    f.clock.advance(100ms);
    EXPECT_EQ(f.clipboardText(), u"まえのコピー"_s);
}

// --- Reports ---

TEST(TextInserterTest, ReportsABorrowBlockOnlyWhenItDiffersFromTheLastOne)
{
    Fixture f;
    f.accessibility.focusOn(textField());
    const auto insertWith = [&](QList<Pasteboard::Format> formats) {
        f.pasteboard.copyByOtherProgram(std::move(formats));
        f.inserter.insert(kText);
    };
    insertWith({{kPng, "a"}, {u"text/plain"_s, "a"}});
    insertWith({{kPng, "b"}});
    insertWith({{u"image/jpeg"_s, "c"}});
    insertWith({{kPng, "d"}});
    ASSERT_EQ(f.blocks.size(), 3);
    EXPECT_EQ(TextInserter::borrowBlockLine(f.blocks[0]), u"クリップボードを借りなかった: 理由=型 image/png"_s);
    EXPECT_EQ(TextInserter::borrowBlockLine(f.blocks[1]), u"クリップボードを借りなかった: 理由=型 image/jpeg"_s);
}

TEST(TextInserterTest, CopyOnlyAndUndo)
{
    Fixture f;
    clipboardHoldsImage(f);
    EXPECT_EQ(f.inserter.copyOnly(kText), Outcome::of(Kind::LeftInClipboard)); // the user asked: even an image is replaced
    EXPECT_EQ(f.clipboardText(), kText);
    EXPECT_FALSE(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
    EXPECT_EQ(f.traces, QStringList{u"挿入: 経路=@コピー 相手=org.mozilla.firefox 部品=不明"_s});

    f.inserter.sendUndo();
    f.accessibility.trusted = false;
    f.inserter.sendUndo();
    EXPECT_EQ(f.keys.events, QStringList{u"undo"_s});
    EXPECT_EQ(f.accessibility.prompts, 2);
}

// The spoken copy command in a terminal names the key that pastes there; a
// write that failed is never taken for done.
TEST(TextInserterTest, CopyOnlySaysHowToPasteAndWhetherItWasWritten)
{
    // Shift+Insert: xterm's own key, and the one that still reaches a
    // terminal whose Ctrl+Shift+V this program holds.
    const std::pair<const char*, std::function<void(Fixture&)>> shiftInsert[] = {
        {"xterm", xtermInFront},
        {"Alacritty, its key held here", [](Fixture& f) {
             alacrittyInFront(f);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+V"_s});
         }},
    };
    for (const auto& [name, arrange] : shiftInsert) {
        SCOPED_TRACE(name);
        Fixture f;
        arrange(f);
        const auto outcome = f.inserter.copyOnly(kText);
        EXPECT_EQ(outcome.pasteKey, u"Shift+Insert"_s);
        EXPECT_EQ(f.clipboardText(), kText);
        EXPECT_EQ(f.pasteboard.selection(), kText);
    }
    {
        Fixture f;
        alacrittyInFront(f);
        f.pasteboard.setFailWrites(true);
        const auto outcome = f.inserter.copyOnly(kText);
        EXPECT_TRUE(outcome.clipboardWriteFailed);
        EXPECT_EQ(outcome.pasteKey, std::nullopt);
    }
    // Copied, but where Shift+Insert would paste what the user selected, or
    // a password would stay in the selection, no key is named; a password's
    // copy is concealed.
    struct Row {
        const char* name;
        std::function<void(Fixture&)> arrange;
        TextInserter::Secrecy secrecy;
        std::optional<QString> pasteKey;
        bool concealed;
    };
    const auto secret = TextInserter::Secrecy::Secret;
    const auto ordinary = TextInserter::Secrecy::Ordinary;
    const Row rows[] = {
        {"xterm, its selection refuses the text", [](Fixture& f) {
             xtermInFront(f);
             f.pasteboard.setFailSelectionWrites(true);
         },
         ordinary, QString(), false},
        {"a password, xterm", xtermInFront, secret, QString(), true},
        {"a password, Alacritty, its key held here", [](Fixture& f) {
             alacrittyInFront(f);
             f.inserter.setShortcutsHeld({u"Ctrl+Shift+V"_s});
         },
         secret, QString(), true},
        {"a password, Alacritty", alacrittyInFront, secret, u"Ctrl+Shift+V"_s, true},
        {"a password, no terminal", [](Fixture&) {}, secret, std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        row.arrange(f);
        const auto outcome = f.inserter.copyOnly(kText, row.secrecy);
        EXPECT_FALSE(outcome.clipboardWriteFailed);
        EXPECT_EQ(outcome.pasteKey, row.pasteKey);
        EXPECT_EQ(f.clipboardText(), kText);
        EXPECT_EQ(f.pasteboard.holdsType(ClipboardBorrowing::kConcealedType), row.concealed);
        EXPECT_EQ(f.pasteboard.holdsType(ClipboardBorrowing::kPasswordManagerHintType), row.concealed);
        EXPECT_EQ(f.pasteboard.selection(), u"選んだ文字"_s);
    }
}

TEST(TextInserterTest, NoticesForTextThatDidNotArrive)
{
    struct Row {
        Failure failure;
        QString notice;
        QString prefix;
    };
    const Row rows[] = {
        {{false, false}, u"文字が入りませんでした。録音履歴から取り出せます"_s, u"（入りませんでした。録音履歴から）"_s},
        {{true, true}, u"文字が入りませんでした。Ctrl+V で貼り付けられます（コピー中の内容は消えました）"_s,
         u"（入りませんでした。Ctrl+Vで貼り付け）"_s},
        {{true, false}, u"文字が入りませんでした。Ctrl+V で貼り付けられます"_s, u"（入りませんでした。Ctrl+Vで貼り付け）"_s},
        {{true, false, u"Ctrl+Shift+V"_s}, u"文字が入りませんでした。Ctrl+Shift+V で貼り付けられます"_s,
         u"（入りませんでした。Ctrl+Shift+Vで貼り付け）"_s},
        {{true, true, QString()},
         u"文字が入りませんでした。クリップボードに入れましたが、この端末にはキーで貼り付けられません（コピー中の内容は消えました）"_s,
         u"（入りませんでした。この端末にはキーで貼れません）"_s},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TextInserter::insertionDidNotLandNotice(row.failure), row.notice);
        EXPECT_EQ(TextInserter::insertionDidNotLandRecentPrefix(row.failure), row.prefix);
    }
}

TEST(TextInserterTest, LabelsMapBackToTheirPaths)
{
    for (int i = 0; i <= static_cast<int>(Path::CopyOnly); ++i) {
        const auto path = static_cast<Path>(i);
        EXPECT_EQ(TextInserter::pathFromLabel(TextInserter::label(path)), path);
    }
    EXPECT_EQ(TextInserter::pathFromLabel(u"入力欄"_s), std::nullopt);
}

} // namespace
} // namespace veskaro
