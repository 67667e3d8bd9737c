// SPDX-License-Identifier: MIT
#include "platform/linux/atspi/atspi_accessibility.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QThread>

#include "core/kit/text.h"

// AT-SPI and GLib last: their macros clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

namespace veskaro {

namespace {

// One lock over every libatspi call: it is not made for several threads
// (its caches and its dispatch flag are shared without a lock of their own).
// Never destroyed: the dispatch thread may hold it while the program ends.
std::recursive_mutex& atspiLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// libatspi reads its bus and runs its event listeners from a GLib main
// context, by default the one the Qt main thread iterates, without our lock:
// beside a remote call on another thread that is a data race on libatspi's
// caches, and the events wait for the main thread. They run instead from a
// context of their own, iterated by a thread that holds the lock for all
// but the wait for input. Once for the program; the thread lives to its end.
std::atomic<GMainContext*> ownContext{nullptr};

GMainContext* dispatchContext()
{
    static std::once_flag started;
    std::call_once(started, [] {
        GMainContext* context = g_main_context_new();
        g_main_context_set_poll_func(context, [](GPollFD* fds, guint count, gint timeout) {
            atspiLock().unlock();
            const gint ready = g_poll(fds, count, timeout);
            atspiLock().lock();
            return ready;
        });
        ownContext.store(context);
        std::thread([context] {
            std::lock_guard lock(atspiLock());
            for (;;)
                g_main_context_iteration(context, TRUE);
        }).detach();
    });
    return ownContext.load();
}

using ConnectionSetup = void (*)(DBusConnection*, GMainContext*);

ConnectionSetup atspisOwnConnectionSetup()
{
    static const auto setup = reinterpret_cast<ConnectionSetup>(
        dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    return setup;
}

bool calledFromLibatspi(const void* returnAddress)
{
    Dl_info caller{};
    Dl_info library{};
    return dladdr(returnAddress, &caller) != 0
        && dladdr(reinterpret_cast<const void*>(atspisOwnConnectionSetup()), &library) != 0
        && caller.dli_fbase == library.dli_fbase;
}

} // namespace

// libatspi binds the connections it opens to GLib's default context: the
// accessibility bus at atspi_init, and later the connection of its own that
// each application may offer (GTK's do), which atspi_set_main_context cannot
// reach. The default context is Qt's main thread's: its dispatch would free
// libdbus watches under the feet of our threads' calls on the same
// connection, and the heap with them. libatspi calls this through the
// dynamic linker, so the program's definition comes first and sends what
// libatspi binds to our dispatch thread. Any other caller (GTK's own
// accessibility bridge, should a platform theme load it) keeps its choice.
extern "C" __attribute__((visibility("default"))) void
atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context)
{
    GMainContext* own = ownContext.load();
    if (own && (!context || context == g_main_context_default())
        && calledFromLibatspi(__builtin_return_address(0)))
        context = own;
    if (const ConnectionSetup setup = atspisOwnConnectionSetup())
        setup(connection, context);
}

namespace {

// What one remote call may take, in milliseconds.
constexpr int kCallTimeoutMs = 300;

bool sessionBusAnswers()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_unref(bus);
    return true;
}

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    GError** out() { return &error; }
    [[nodiscard]] bool timedOut() const
    {
        if (!error || !error->message)
            return false;
        const QByteArray m(error->message);
        return m.contains("NoReply") || m.contains("Timeout") || m.contains("timed out");
    }
};

QString fromUtf8Owned(gchar* s)
{
    if (!s)
        return {};
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// An application's own children are its top-level windows; its menus and
// tool tips show there too while open, and are no windows of the user's.
bool isTopLevelWindowRole(AtspiRole role)
{
    return role != ATSPI_ROLE_MENU && role != ATSPI_ROLE_POPUP_MENU && role != ATSPI_ROLE_TOOL_TIP
        && role != ATSPI_ROLE_INVALID;
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible* accessible) : m_accessible(accessible) { g_object_ref(m_accessible); }
    ~AtspiElement() override
    {
        std::lock_guard lock(atspiLock());
        g_object_unref(m_accessible);
    }

    [[nodiscard]] AtspiAccessible* raw() const { return m_accessible; }

    bool hasState(AtspiStateType state) const
    {
        std::lock_guard lock(atspiLock());
        AtspiStateSet* set = atspi_accessible_get_state_set(m_accessible);
        if (!set)
            return false;
        const bool has = atspi_state_set_contains(set, state);
        g_object_unref(set);
        return has;
    }

    std::optional<AtspiRole> atspiRole() const
    {
        std::lock_guard lock(atspiLock());
        GErrorHolder error;
        const AtspiRole role = atspi_accessible_get_role(m_accessible, error.out());
        if (error.error)
            return std::nullopt;
        return role;
    }

    std::optional<AccessibleRole> role() const override
    {
        const auto r = atspiRole();
        if (!r)
            return std::nullopt;
        const bool editable = hasState(ATSPI_STATE_EDITABLE) && !hasState(ATSPI_STATE_READ_ONLY);
        switch (*r) {
        case ATSPI_ROLE_PASSWORD_TEXT: return AccessibleRole::PasswordField;
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
            if (!editable)
                return AccessibleRole::StaticText;
            return hasState(ATSPI_STATE_MULTI_LINE) ? AccessibleRole::TextArea : AccessibleRole::TextField;
        case ATSPI_ROLE_DOCUMENT_TEXT:
            return editable ? AccessibleRole::TextArea : AccessibleRole::StaticText;
        case ATSPI_ROLE_COMBO_BOX:
            return editable ? AccessibleRole::ComboBox : AccessibleRole::PopUpButton;
        case ATSPI_ROLE_SPIN_BUTTON:
            return editable ? AccessibleRole::TextField : AccessibleRole::SpinButton;
        case ATSPI_ROLE_PUSH_BUTTON: return AccessibleRole::Button;
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_CHECK_BOX: return AccessibleRole::CheckBox;
        case ATSPI_ROLE_RADIO_BUTTON: return AccessibleRole::RadioButton;
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM: return AccessibleRole::MenuItem;
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_POPUP_MENU: return AccessibleRole::Menu;
        case ATSPI_ROLE_MENU_BAR: return AccessibleRole::MenuBar;
        case ATSPI_ROLE_SLIDER: return AccessibleRole::Slider;
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON: return AccessibleRole::Image;
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC: return AccessibleRole::StaticText;
        case ATSPI_ROLE_LINK: return AccessibleRole::Link;
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return AccessibleRole::List;
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_TREE_TABLE: return AccessibleRole::Tree;
        case ATSPI_ROLE_TABLE: return AccessibleRole::Table;
        case ATSPI_ROLE_TABLE_ROW:
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_TREE_ITEM: return AccessibleRole::Row;
        case ATSPI_ROLE_TABLE_COLUMN_HEADER: return AccessibleRole::Column;
        case ATSPI_ROLE_TABLE_CELL: return AccessibleRole::Cell;
        case ATSPI_ROLE_SCROLL_BAR: return AccessibleRole::ScrollBar;
        case ATSPI_ROLE_PROGRESS_BAR: return AccessibleRole::ProgressBar;
        case ATSPI_ROLE_PAGE_TAB_LIST: return AccessibleRole::TabList;
        case ATSPI_ROLE_TOOL_BAR: return AccessibleRole::Toolbar;
        case ATSPI_ROLE_HEADING: return AccessibleRole::Heading;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG: return AccessibleRole::Window;
        case ATSPI_ROLE_TERMINAL: return AccessibleRole::Terminal;
        default: return AccessibleRole::Other;
        }
    }

    std::optional<AccessibleRole> subrole() const override
    {
        if (atspiRole() == ATSPI_ROLE_PASSWORD_TEXT)
            return AccessibleRole::PasswordField;
        return std::nullopt;
    }

    AtspiText* text() const
    {
        return atspi_accessible_get_text_iface(m_accessible);
    }

    std::optional<TextRange> selectedRange() const override
    {
        std::lock_guard lock(atspiLock());
        AtspiText* t = text();
        if (!t)
            return std::nullopt;
        GErrorHolder error;
        std::optional<TextRange> range;
        const gint selections = atspi_text_get_n_selections(t, error.out());
        if (!error.error && selections > 0) {
            AtspiRange* r = atspi_text_get_selection(t, 0, error.out());
            if (r) {
                range = TextRange{r->start_offset, r->end_offset - r->start_offset};
                g_free(r);
            }
        }
        if (!range) {
            GErrorHolder caretError;
            const gint caret = atspi_text_get_caret_offset(t, caretError.out());
            if (!caretError.error && caret >= 0)
                range = TextRange{caret, 0};
        }
        g_object_unref(t);
        return range;
    }

    std::optional<int> characterCount() const override
    {
        std::lock_guard lock(atspiLock());
        AtspiText* t = text();
        if (!t)
            return std::nullopt;
        GErrorHolder error;
        const gint count = atspi_text_get_character_count(t, error.out());
        g_object_unref(t);
        if (error.error || count < 0)
            return std::nullopt;
        return count;
    }

    bool valueIsSettable() const override
    {
        {
            std::lock_guard lock(atspiLock());
            AtspiEditableText* e = atspi_accessible_get_editable_text_iface(m_accessible);
            if (!e)
                return false;
            g_object_unref(e);
        }
        return hasState(ATSPI_STATE_EDITABLE) && !hasState(ATSPI_STATE_READ_ONLY);
    }

    std::optional<QString> stringForRange(TextRange range) const override
    {
        std::lock_guard lock(atspiLock());
        AtspiText* t = text();
        if (!t)
            return std::nullopt;
        GErrorHolder error;
        gchar* s = atspi_text_get_text(t, range.location, range.location + range.length, error.out());
        g_object_unref(t);
        if (error.error || !s)
            return std::nullopt;
        return fromUtf8Owned(s);
    }

    std::optional<QString> value() const override
    {
        // Bounded: the reader never needs more than this.
        const auto count = characterCount();
        if (!count)
            return std::nullopt;
        return stringForRange({0, std::min(*count, 100000)});
    }

    std::optional<QString> selectedText() const override
    {
        std::lock_guard lock(atspiLock());
        AtspiText* t = text();
        if (!t)
            return std::nullopt;
        GErrorHolder error;
        std::optional<QString> out;
        if (atspi_text_get_n_selections(t, error.out()) > 0) {
            if (AtspiRange* r = atspi_text_get_selection(t, 0, error.out())) {
                if (gchar* s = atspi_text_get_text(t, r->start_offset, r->end_offset, error.out()))
                    out = fromUtf8Owned(s);
                g_free(r);
            }
        }
        g_object_unref(t);
        return out;
    }

    std::optional<QString> windowTitle() const override
    {
        std::lock_guard lock(atspiLock());
        AtspiAccessible* node = m_accessible;
        g_object_ref(node);
        std::optional<QString> title;
        // The element below the application: its window, whatever the role
        // (a plain Qt widget window is a "filler").
        AtspiAccessible* below = nullptr;
        const auto nameOf = [&title](AtspiAccessible* window) {
            GErrorHolder nameError;
            const QString name = fromUtf8Owned(atspi_accessible_get_name(window, nameError.out()));
            if (!nameError.error)
                title = name;
        };
        for (int depth = 0; node && depth < 40; ++depth) {
            GErrorHolder error;
            const AtspiRole r = atspi_accessible_get_role(node, error.out());
            if (error.error)
                break;
            if (r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG) {
                nameOf(node);
                break;
            }
            if (r == ATSPI_ROLE_APPLICATION) {
                if (below)
                    nameOf(below);
                break;
            }
            GErrorHolder parentError;
            AtspiAccessible* parent = atspi_accessible_get_parent(node, parentError.out());
            if (below)
                g_object_unref(below);
            below = node;
            node = parent;
        }
        if (below)
            g_object_unref(below);
        if (node)
            g_object_unref(node);
        return title;
    }

    std::optional<qint32> processId() const override
    {
        std::lock_guard lock(atspiLock());
        GErrorHolder error;
        const guint pid = atspi_accessible_get_process_id(m_accessible, error.out());
        if (error.error || pid == 0)
            return std::nullopt;
        return static_cast<qint32>(pid);
    }

    std::optional<QString> attribute(const char* name) const
    {
        std::lock_guard lock(atspiLock());
        GErrorHolder error;
        GHashTable* attributes = atspi_accessible_get_attributes(m_accessible, error.out());
        if (!attributes)
            return std::nullopt;
        std::optional<QString> out;
        if (auto* v = static_cast<const gchar*>(g_hash_table_lookup(attributes, name)))
            out = QString::fromUtf8(v);
        g_hash_table_unref(attributes);
        return out;
    }

    std::optional<bool> isSelected() const override { return hasState(ATSPI_STATE_SELECTED); }
    std::optional<QString> domIdentifier() const override { return attribute("id"); }
    std::optional<bool> isExpanded() const override { return hasState(ATSPI_STATE_EXPANDED); }
    std::optional<bool> hasPopup() const override { return hasState(ATSPI_STATE_HAS_POPUP); }
    std::optional<QString> autocomplete() const override
    {
        if (auto a = attribute("autocomplete"))
            return a;
        if (hasState(ATSPI_STATE_SUPPORTS_AUTOCOMPLETION))
            return QStringLiteral("list");
        return std::nullopt;
    }

    AccessibleElementPtr parent() const override
    {
        std::lock_guard lock(atspiLock());
        GErrorHolder error;
        AtspiAccessible* p = atspi_accessible_get_parent(m_accessible, error.out());
        if (!p)
            return nullptr;
        auto out = std::make_shared<AtspiElement>(p);
        g_object_unref(p);
        return out;
    }

    std::vector<AccessibleElementPtr> children() const override
    {
        std::lock_guard lock(atspiLock());
        std::vector<AccessibleElementPtr> out;
        GErrorHolder error;
        const gint count = atspi_accessible_get_child_count(m_accessible, error.out());
        for (gint i = 0; !error.error && i < std::min(count, 400); ++i) {
            GErrorHolder childError;
            if (AtspiAccessible* c = atspi_accessible_get_child_at_index(m_accessible, i, childError.out())) {
                out.push_back(std::make_shared<AtspiElement>(c));
                g_object_unref(c);
            }
        }
        return out;
    }

private:
    AtspiAccessible* m_accessible;
};

bool isFocused(AtspiAccessible* a)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set)
        return false;
    const bool focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED)
        && !atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
    g_object_unref(set);
    return focused;
}

// Whether `a` is one of this program's own elements and the caller is the
// thread they answer on (Qt's accessibility bridge serves them there): every
// question to them would wait out its time limit with the program frozen.
// The process id comes from the bus, not from the element.
bool ownAndUnanswerable(AtspiAccessible* a)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    GErrorHolder error;
    const guint pid = atspi_accessible_get_process_id(a, error.out());
    return !error.error && qint64(pid) == QCoreApplication::applicationPid();
}

// A reference of our own, given back when it goes.
class OwnedAccessible {
public:
    explicit OwnedAccessible(AtspiAccessible* owned) : m_owned(owned) {}
    ~OwnedAccessible()
    {
        if (m_owned)
            g_object_unref(m_owned);
    }
    OwnedAccessible(const OwnedAccessible&) = delete;
    OwnedAccessible& operator=(const OwnedAccessible&) = delete;
    [[nodiscard]] AtspiAccessible* get() const { return m_owned; }

private:
    AtspiAccessible* m_owned;
};

bool hasText(AtspiAccessible* a)
{
    AtspiText* text = atspi_accessible_get_text_iface(a);
    if (!text)
        return false;
    g_object_unref(text);
    return true;
}

// The focused element under `node`, depth first, within the budget. A
// browser marks the document as focused as well as the field inside it: the
// deepest focused element is the one that takes the keys.
AtspiAccessible* findFocused(AtspiAccessible* node, int& budget, std::chrono::steady_clock::time_point deadline)
{
    if (--budget < 0 || std::chrono::steady_clock::now() >= deadline)
        return nullptr;
    GErrorHolder error;
    const gint count = atspi_accessible_get_child_count(node, error.out());
    for (gint i = 0; !error.error && i < std::min(count, 200); ++i) {
        GErrorHolder childError;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, childError.out());
        if (!child)
            continue;
        AtspiAccessible* found = findFocused(child, budget, deadline);
        g_object_unref(child);
        // A Qt text area's viewport reports the focus it passes on to the
        // area: the element with the text is the one to type into.
        if (found && found == child && !hasText(found) && isFocused(node)) {
            g_object_unref(found);
            g_object_ref(node);
            return node;
        }
        if (found)
            return found;
    }
    if (isFocused(node)) {
        g_object_ref(node);
        return node;
    }
    return nullptr;
}

AtspiAccessible* applicationOf(qint32 pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    AtspiAccessible* match = nullptr;
    GErrorHolder error;
    const gint count = atspi_accessible_get_child_count(desktop, error.out());
    for (gint i = 0; !error.error && i < count && !match; ++i) {
        GErrorHolder childError;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, childError.out());
        if (!app)
            continue;
        GErrorHolder pidError;
        if (static_cast<qint32>(atspi_accessible_get_process_id(app, pidError.out())) == pid && !pidError.error)
            match = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return match;
}

// Hands `visit` each top-level child of every program on the bus except
// `skipPid`, until it returns true or the deadline passes. The lock is taken
// for one program at a time, so that a caller on another thread waits for
// one program's answers at most.
void forEachProgramWindow(qint32 skipPid, std::chrono::steady_clock::time_point deadline,
                          const std::function<bool(qint32 pid, AtspiAccessible* window)>& visit)
{
    AtspiAccessible* desktop = nullptr;
    gint apps = 0;
    {
        std::lock_guard lock(atspiLock());
        desktop = atspi_get_desktop(0);
        if (!desktop)
            return;
        GErrorHolder error;
        apps = atspi_accessible_get_child_count(desktop, error.out());
        if (error.error)
            apps = 0;
    }
    bool done = false;
    for (gint i = 0; i < apps && !done && std::chrono::steady_clock::now() < deadline; ++i) {
        std::lock_guard lock(atspiLock());
        GErrorHolder appError;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, appError.out());
        if (!app)
            continue;
        GErrorHolder pidError;
        const auto pid = static_cast<qint32>(atspi_accessible_get_process_id(app, pidError.out()));
        GErrorHolder countError;
        const gint windows = !pidError.error && pid > 0 && pid != skipPid
                                 ? atspi_accessible_get_child_count(app, countError.out())
                                 : 0;
        for (gint j = 0; !countError.error && j < windows && !done && std::chrono::steady_clock::now() < deadline;
             ++j) {
            GErrorHolder windowError;
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, j, windowError.out());
            if (!window)
                continue;
            done = visit(pid, window);
            g_object_unref(window);
        }
        g_object_unref(app);
    }
    std::lock_guard lock(atspiLock());
    g_object_unref(desktop);
}

// The focused element in the active window of every other program, or null.
// The program's own windows are left out: their answers come from the main
// thread, which may be waiting for the caller.
AtspiAccessible* focusInActiveWindows(std::chrono::steady_clock::time_point deadline)
{
    int budget = 3000;
    AtspiAccessible* found = nullptr;
    forEachProgramWindow(static_cast<qint32>(QCoreApplication::applicationPid()), deadline,
                         [&](qint32, AtspiAccessible* window) {
                             // Only the window in front holds the keyboard.
                             AtspiStateSet* states = atspi_accessible_get_state_set(window);
                             const bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
                             if (states)
                                 g_object_unref(states);
                             if (active)
                                 found = findFocused(window, budget, deadline);
                             return found != nullptr;
                         });
    return found;
}

} // namespace

namespace {

// What moves a field's caret mark: typing, deleting, clicking elsewhere in it.
constexpr const char* kTextEvents[] = {"object:text-changed", "object:text-caret-moved",
                                       "object:text-selection-changed"};

} // namespace

struct AtspiAccessibility::Tracker {
    AtspiEventListener* listener = nullptr;
    // Focus events are handled under atspiLock() on the dispatch thread, but
    // the focus is also read and set where that lock is not held.
    std::mutex focusLock;
    AtspiAccessible* focused = nullptr; // guarded by focusLock
    AtspiEventListener* textListener = nullptr;
    // Every focus event, gained or lost.
    std::atomic<quint64> changes{0};
    // Every focus gained.
    std::atomic<quint64> gained{0};
    // Every text, caret or selection event of any element.
    std::atomic<quint64> textChanges{0};
    bool textWatched = false;

    static void onText(AtspiEvent* event, void* data)
    {
        static_cast<Tracker*>(data)->textChanges.fetch_add(1);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // A new reference to the element that last took the focus, or null.
    AtspiAccessible* current()
    {
        std::lock_guard lock(focusLock);
        return focused ? static_cast<AtspiAccessible*>(g_object_ref(focused)) : nullptr;
    }

    enum class Replace { Always, OnlyIfNone };
    void setFocused(AtspiAccessible* element, Replace replace = Replace::Always)
    {
        AtspiAccessible* old = nullptr;
        {
            std::lock_guard lock(focusLock);
            if (replace == Replace::OnlyIfNone && focused)
                return;
            old = focused;
            focused = element ? static_cast<AtspiAccessible*>(g_object_ref(element)) : nullptr;
        }
        if (old)
            g_object_unref(old);
    }

    static void onFocus(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<Tracker*>(data);
        self->changes.fetch_add(1);
        if (event->detail1 == 1 && event->source) {
            self->gained.fetch_add(1);
            self->setFocused(event->source);
        }
        // The listener owns the copy it was handed.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

AtspiAccessibility::AtspiAccessibility(QObject* parent) : QObject(parent), m_tracker(std::make_unique<Tracker>())
{
}

void AtspiAccessibility::start()
{
    ensureStarted();
}

void AtspiAccessibility::startInBackground()
{
    if (m_starter.joinable())
        return;
    m_starter = std::thread([this] { ensureStarted(); });
}

void AtspiAccessibility::ensureStarted() const
{
    std::call_once(m_started, [this] {
        // Without a session bus libatspi cannot find the accessibility bus
        // and aborts the process; the layer then stays empty: no focus, no
        // trees. Asked through libdbus, whose shared connection libatspi then
        // uses, so that the Qt application need not exist yet.
        m_hasSessionBus = sessionBusAnswers();
        if (m_hasSessionBus) {
            registerListeners();
            learnFocusTakenBefore();
        }
        m_registered.store(true);
    });
}

void AtspiAccessibility::registerListeners() const
{
    std::lock_guard lock(atspiLock());
    GMainContext* context = dispatchContext();
    atspi_init();
    atspi_set_main_context(context);
    atspi_set_timeout(kCallTimeoutMs, -1);
    m_tracker->listener = atspi_event_listener_new(&Tracker::onFocus, m_tracker.get(), nullptr);
    GErrorHolder error;
    atspi_event_listener_register(m_tracker->listener, "object:state-changed:focused", error.out());
    m_tracker->textListener = atspi_event_listener_new(&Tracker::onText, m_tracker.get(), nullptr);
    m_tracker->textWatched = true;
    for (const char* type : kTextEvents) {
        GErrorHolder textError;
        if (!atspi_event_listener_register(m_tracker->textListener, type, textError.out()))
            m_tracker->textWatched = false;
    }
}

void AtspiAccessibility::learnFocusTakenBefore() const
{
    // What a hung program may cost the wait for the registration.
    constexpr auto kBudget = std::chrono::milliseconds(500);
    if (AtspiAccessible* known = m_tracker->current()) {
        std::lock_guard lock(atspiLock());
        g_object_unref(known);
        return;
    }
    if (AtspiAccessible* found = focusInActiveWindows(std::chrono::steady_clock::now() + kBudget)) {
        std::lock_guard lock(atspiLock());
        // A focus event that came in meanwhile is newer than what was found.
        m_tracker->setFocused(found, Tracker::Replace::OnlyIfNone);
        g_object_unref(found);
    }
}

void AtspiAccessibility::lookForUnannouncedFocus() const
{
    if (!m_tracker->listener)
        return;
    std::lock_guard lock(m_focusSearch.mutex);
    m_focusSearch.wanted = true;
    if (!m_focusSearch.thread.joinable())
        m_focusSearch.thread = std::thread([this] { runFocusSearch(); });
    m_focusSearch.wake.notify_one();
}

void AtspiAccessibility::runFocusSearch() const
{
    // One walk at a time, and a breath between them: a caller that asks on
    // every event loop turn must not keep the desktop's programs busy.
    constexpr auto kBudget = std::chrono::milliseconds(500);
    constexpr auto kPause = std::chrono::milliseconds(50);
    std::unique_lock lock(m_focusSearch.mutex);
    for (;;) {
        m_focusSearch.wake.wait(lock, [this] { return m_focusSearch.wanted || m_focusSearch.stopping; });
        if (m_focusSearch.stopping)
            return;
        m_focusSearch.wanted = false;
        lock.unlock();
        const quint64 gainedBefore = m_tracker->gained.load();
        // A caller may ask without knowing whether the known field lost the
        // focus (a dictation's start asks nobody on its own thread).
        const bool stillFocused = [this] {
            std::lock_guard atspi(atspiLock());
            const OwnedAccessible known{m_tracker->current()};
            return known.get() && isFocused(known.get());
        }();
        if (AtspiAccessible* found =
                stillFocused ? nullptr : focusInActiveWindows(std::chrono::steady_clock::now() + kBudget)) {
            // A focus event that came in meanwhile is newer than what was found.
            std::lock_guard atspi(atspiLock());
            if (m_tracker->gained.load() == gainedBefore)
                m_tracker->setFocused(found);
            g_object_unref(found);
        }
        lock.lock();
        m_focusSearch.wake.wait_for(lock, kPause, [this] { return m_focusSearch.stopping; });
    }
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (m_starter.joinable())
        m_starter.join();
    {
        std::lock_guard lock(m_focusSearch.mutex);
        m_focusSearch.stopping = true;
        m_focusSearch.wake.notify_one();
    }
    if (m_focusSearch.thread.joinable())
        m_focusSearch.thread.join();
    std::lock_guard lock(atspiLock());
    if (m_tracker->listener) {
        GErrorHolder error;
        atspi_event_listener_deregister(m_tracker->listener, "object:state-changed:focused", error.out());
        g_object_unref(m_tracker->listener);
    }
    if (m_tracker->textListener) {
        for (const char* type : kTextEvents) {
            GErrorHolder error;
            atspi_event_listener_deregister(m_tracker->textListener, type, error.out());
        }
        g_object_unref(m_tracker->textListener);
    }
    m_tracker->setFocused(nullptr);
}

namespace {

QDBusMessage statusCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

QDBusMessage isEnabledQuestion()
{
    auto message = statusCall(QStringLiteral("Get"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    return message;
}

constexpr int kStatusTimeoutMs = 500;

} // namespace

bool AtspiAccessibility::isTrusted(bool prompt)
{
    if (m_knownTrusted.load()) {
        refreshTrustInBackground();
        return true;
    }
    return askTrusted(prompt);
}

bool AtspiAccessibility::askTrusted(bool prompt)
{
    auto bus = QDBusConnection::sessionBus();
    const QDBusReply<QDBusVariant> reply = bus.call(isEnabledQuestion(), QDBus::Block, kStatusTimeoutMs);
    if (reply.isValid() && reply.value().variant().toBool()) {
        m_knownTrusted = true;
        return true;
    }
    if (!prompt)
        return false;
    // Switched on for the user's session; applications that follow the
    // switch expose their trees from now on.
    auto set = statusCall(QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    return bus.call(set, QDBus::Block, kStatusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void AtspiAccessibility::refreshTrustInBackground()
{
    // Answers come through this object's event loop; elsewhere the known
    // answer stands until the next question here.
    if (QThread::currentThread() != thread() || m_refreshingTrust)
        return;
    m_refreshingTrust = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(isEnabledQuestion(), kStatusTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_refreshingTrust = false;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A bus that does not answer says nothing new.
        if (reply.isValid())
            m_knownTrusted = reply.value().variant().toBool();
    });
}

quint64 AtspiAccessibility::focusChanges() const
{
    return m_tracker->changes.load();
}

std::optional<quint64> AtspiAccessibility::textChanges() const
{
    // Without its listeners the layer cannot tell.
    if (!m_registered.load() || !m_tracker->textWatched)
        return std::nullopt;
    return m_tracker->textChanges.load();
}

Accessibility::FocusResult AtspiAccessibility::focusedElement()
{
    ensureStarted();
    std::lock_guard lock(atspiLock());
    const OwnedAccessible focused{m_tracker->current()};
    if (!focused.get()) {
        lookForUnannouncedFocus();
        return {nullptr, FocusError::NoValue};
    }
    // The tray menu or a window of ours holds the focus: no target to ask.
    if (ownAndUnanswerable(focused.get()))
        return {nullptr, FocusError::Other};
    GErrorHolder error;
    // A cheap call that tells a gone or hung application from a live one.
    atspi_accessible_get_role(focused.get(), error.out());
    if (error.error) {
        if (error.timedOut())
            return {nullptr, FocusError::CannotComplete};
        lookForUnannouncedFocus();
        return {nullptr, FocusError::NoValue};
    }
    if (!isFocused(focused.get())) {
        lookForUnannouncedFocus();
        return {nullptr, FocusError::NoValue};
    }
    return {std::make_shared<AtspiElement>(focused.get()), FocusError::None};
}

std::optional<qint32> AtspiAccessibility::focusedApplicationPid()
{
    ensureStarted();
    std::lock_guard lock(atspiLock());
    const OwnedAccessible focused{m_tracker->current()};
    if (focused.get() && ownAndUnanswerable(focused.get()))
        return static_cast<qint32>(QCoreApplication::applicationPid());
    if (!focused.get() || !isFocused(focused.get())) {
        lookForUnannouncedFocus();
        return std::nullopt;
    }
    GErrorHolder error;
    const guint pid = atspi_accessible_get_process_id(focused.get(), error.out());
    if (error.error || pid == 0)
        return std::nullopt;
    return static_cast<qint32>(pid);
}

AccessibleElementPtr AtspiAccessibility::applicationFocusedElement(qint32 pid, int timeoutMs)
{
    ensureStarted();
    if (!m_tracker->listener)
        return nullptr;
    std::lock_guard lock(atspiLock());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    AtspiAccessible* app = applicationOf(pid);
    if (!app)
        return nullptr;
    int budget = 3000;
    AtspiAccessible* found = findFocused(app, budget, deadline);
    g_object_unref(app);
    if (!found)
        return nullptr;
    auto element = std::make_shared<AtspiElement>(found);
    g_object_unref(found);
    // Later insertions start from here.
    m_tracker->setFocused(element->raw());
    return element;
}

std::vector<Accessibility::ApplicationWindow> AtspiAccessibility::applicationWindows()
{
    // An application's children are its top-level windows, whatever role
    // the toolkit gives them (a plain Qt widget window is a "filler").
    // A desktop with a hung application must not hold up the caller (the
    // settings window) for one time-out per call: the walk has one budget.
    constexpr auto kBudget = std::chrono::milliseconds(1500);
    ensureStarted();
    std::vector<ApplicationWindow> out;
    forEachProgramWindow(/*skipPid=*/0, std::chrono::steady_clock::now() + kBudget,
                         [&out](qint32 pid, AtspiAccessible* window) {
                             GErrorHolder roleError;
                             const AtspiRole role = atspi_accessible_get_role(window, roleError.out());
                             if (!roleError.error && isTopLevelWindowRole(role)) {
                                 GErrorHolder nameError;
                                 const QString title = fromUtf8Owned(atspi_accessible_get_name(window, nameError.out()));
                                 if (!nameError.error)
                                     out.push_back({pid, title});
                             }
                             return false;
                         });
    return out;
}

void AtspiAccessibility::primeApplication(qint32 pid)
{
    // Browsers build their tree when it is first asked for: ask now, so that
    // the insertion finds it built. Asked on the way to opening the
    // microphone: it never waits for the registration.
    if (!m_registered.load()) {
        startInBackground();
        return;
    }
    if (!m_tracker->listener)
        return;
    std::lock_guard lock(atspiLock());
    if (AtspiAccessible* app = applicationOf(pid)) {
        GErrorHolder error;
        atspi_accessible_get_child_count(app, error.out());
        g_object_unref(app);
    }
    // The insertion at the end of this dictation starts from the focus
    // known: a window that took it unannounced is looked for meanwhile.
    lookForUnannouncedFocus();
}

} // namespace veskaro
