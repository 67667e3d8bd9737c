// SPDX-License-Identifier: MIT
// Other applications' accessibility trees: what has the keyboard focus, what
// kind of element it is, its text, caret and selection, and its window.
//
// Roles are the few kinds the insertion and context tables tell apart: the
// Linux layer maps its own roles onto them, so the tables stay one set. A text
// element that cannot be edited is `StaticText`; a role the tables do not
// tell apart is `Other`.
//
// Every read is bounded in time by the layer; a read that fails or runs out
// of time gives nothing.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace veskaro {

enum class AccessibleRole {
    // Where text is typed.
    TextField,
    TextArea,
    SearchField,
    ComboBox, // editable: a text input with a list
    PasswordField,
    Terminal,
    // What holds no text to type into.
    StaticText,
    Button,
    CheckBox,
    RadioButton,
    PopUpButton, // a combo box that only chooses
    MenuItem,
    Menu,
    MenuBar,
    Slider,
    SpinButton, // one that only steps
    Image,
    Link,
    List,
    Tree,
    Table,
    Row,
    Column,
    Cell,
    ScrollBar,
    ProgressBar,
    TabList,
    Toolbar,
    Heading,
    Window,
    Other,
};

class AccessibleElement;
using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// A range of an element's text, in the element's own units.
struct TextRange {
    int location = 0;
    int length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    [[nodiscard]] virtual std::optional<AccessibleRole> role() const = 0;
    // `PasswordField` for a field that hides its text, whatever its role.
    [[nodiscard]] virtual std::optional<AccessibleRole> subrole() const = 0;
    // The caret (location) and the selection (length).
    [[nodiscard]] virtual std::optional<TextRange> selectedRange() const = 0;
    [[nodiscard]] virtual std::optional<int> characterCount() const = 0;
    // The user can change the element's text.
    [[nodiscard]] virtual bool valueIsSettable() const = 0;
    [[nodiscard]] virtual std::optional<QString> value() const = 0;
    [[nodiscard]] virtual std::optional<QString> selectedText() const = 0;
    [[nodiscard]] virtual std::optional<QString> stringForRange(TextRange range) const = 0;
    // The title of the window that holds the element.
    [[nodiscard]] virtual std::optional<QString> windowTitle() const = 0;
    [[nodiscard]] virtual std::optional<qint32> processId() const = 0;

    // What a web combo box's rescue reads.
    [[nodiscard]] virtual std::optional<bool> isSelected() const = 0;
    [[nodiscard]] virtual std::optional<QString> domIdentifier() const = 0;
    [[nodiscard]] virtual std::optional<bool> isExpanded() const = 0;
    [[nodiscard]] virtual std::optional<bool> hasPopup() const = 0;
    [[nodiscard]] virtual std::optional<QString> autocomplete() const = 0;
    [[nodiscard]] virtual AccessibleElementPtr parent() const = 0;
    [[nodiscard]] virtual std::vector<AccessibleElementPtr> children() const = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Why no focused element came back.
    enum class FocusError {
        None,
        CannotComplete, // the application did not answer in time
        NoValue,        // the last focused element is gone; its application may know another
        Other,          // nothing has had the focus that the layer could see
    };
    struct FocusResult {
        AccessibleElementPtr element; // set when error is None
        FocusError error = FocusError::Other;
    };

    // Whether other applications expose their trees to this program (on
    // Linux: the accessibility bus is switched on). With `prompt` and the bus
    // off, it is switched on for the user's session; the answer is still no
    // for this run, since applications already running expose nothing yet.
    [[nodiscard]] virtual bool isTrusted(bool prompt) = 0;

    // Moves whenever the layer sees the keyboard focus change (an element
    // gains or loses it). What was read about the focus while it stayed the
    // same still describes the focus.
    [[nodiscard]] virtual quint64 focusChanges() const = 0;
    // Moves whenever the layer sees an element's text, caret or selection
    // change, so that a caret position read earlier can be known to still
    // hold; nothing when the layer cannot tell.
    [[nodiscard]] virtual std::optional<quint64> textChanges() const { return std::nullopt; }

    [[nodiscard]] virtual FocusResult focusedElement() = 0;
    // The process of the application that holds the focused element.
    [[nodiscard]] virtual std::optional<qint32> focusedApplicationPid() = 0;
    // Asks the application of `pid` itself which of its elements has the
    // focus, waiting at most `timeoutMs` in total.
    [[nodiscard]] virtual AccessibleElementPtr applicationFocusedElement(qint32 pid, int timeoutMs) = 0;
    // Asks an application to build its tree now, for toolkits that build it on
    // request only. Nothing comes back.
    virtual void primeApplication(qint32 pid) = 0;

    // A window an application shows at the top of its tree.
    struct ApplicationWindow {
        qint32 pid = 0;
        QString title;
        friend bool operator==(const ApplicationWindow&, const ApplicationWindow&) = default;
    };
    // Every application's top-level windows, one entry per window; where the
    // display server names no windows (Wayland) this is the only list there
    // is. Empty when the layer cannot tell.
    [[nodiscard]] virtual std::vector<ApplicationWindow> applicationWindows() { return {}; }
};

} // namespace veskaro
