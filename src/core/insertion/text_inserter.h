// SPDX-License-Identifier: MIT
// The last step of every dictation: delivers the finished text into the
// focused field of the application in front. It looks at the focused element,
// decides between a paste with the borrowed clipboard, typing, a concealed
// copy for a password field, a paste the user allowed without a visible
// field, and leaving the text on the clipboard; carries the decision out and
// says how it ended. A check afterwards gives the user's clipboard back, or
// reports that the text did not arrive.
//
// The user's clipboard is never lost to a fallback: where the text would be
// left on the clipboard over content that cannot be given back (an image,
// files), nothing is written and the text stays in the history. A password
// field is the exception: its text is kept nowhere else, so its concealed
// copy goes over whatever was copied, for a minute.
//
// Nothing blocking runs between the key press and the field's read of the
// clipboard, which this process must answer: what the insertion needs to
// know is read before it presses anything, at best ahead of time (at the stop
// of the recording, away from the main thread), and its caller waits for the
// hand-over before any slower work of its own.
//
// One instance, owned by the controller, used on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>
#include <QSet>
#include <QString>

#include "core/insertion/clipboard_borrowing.h"
#include "core/insertion/focused_field_analysis.h"
#include "core/platform/workspace.h"

namespace veskaro {

class Accessibility;
class Clock;
class KeyboardOutput;
class Pasteboard;
class ScheduledCall;

class TextInserter {
public:
    using ClipboardSnapshot = ClipboardBorrowing::ClipboardSnapshot;
    using BorrowBlock = ClipboardBorrowing::BorrowBlock;
    using InsertionMark = ClipboardBorrowing::InsertionMark;
    using ClipboardWriteIntent = ClipboardBorrowing::ClipboardWriteIntent;
    using ClipboardWriteResult = ClipboardBorrowing::ClipboardWriteResult;

    // The decision taken; its label is what the log shows.
    enum class InsertionPath {
        NoPermission,
        NoTarget,
        NoTargetAfterRescue,
        UnverifiedPasteRestored,
        UnverifiedPasteLeftCopy,
        UnverifiedPasteHeldVisible,
        SecureField,
        TextFieldPasted,
        TextFieldTypedUnborrowed,
        CanvasTypedWithCopy,
        CanvasTypedNoCopy,
        TerminalTypedUnseen,
        TerminalTyped,
        TerminalPasted,
        TerminalPastedWithItsKey,
        TerminalPasteRefused,
        CopyOnly,
    };
    [[nodiscard]] static QString label(InsertionPath path);
    [[nodiscard]] static std::optional<InsertionPath> pathFromLabel(const QString& label);

    // How an insertion ended.
    struct Outcome {
        enum class Kind {
            TypedWithoutClipboardCopy, // heldVisibleContent
            SecureField,               // heldUnrestorableContent
            Pasted,
            Typed,
            LeftInClipboard,
            PastedWithoutConfirmation,
            HeldVisibleClipboardWithoutPasting,
            NoPermission,
            // Typed into a terminal; Ctrl+Z there would stop the program in
            // it, so nothing is undone.
            TypedIntoTerminal,
            // A text with a line break pasted into a terminal with its own
            // key, so that the terminal marks it as a paste and the shell
            // runs nothing; nothing is undone, as above.
            PastedIntoTerminal,
            // Such a text whose paste could not be made (the clipboard or the
            // primary selection could not be borrowed): nothing was pressed,
            // and onInsertionDidNotLand tells the user where the text is.
            TerminalPasteRefused,
        };
        Kind kind = Kind::LeftInClipboard;
        bool heldVisibleContent = false;      // TypedWithoutClipboardCopy
        bool heldUnrestorableContent = false; // SecureField
        // The text was not put on the clipboard, to keep content there that
        // could not have been given back; onInsertionDidNotLand reports it.
        bool clipboardProtected = false;
        // The text was to be left on the clipboard, and the write failed:
        // it is only in the history.
        bool clipboardWriteFailed = false;
        // The text was left for the user to paste into a terminal, whose key
        // for it this is; nothing: Ctrl+V; an empty key: the terminal has
        // none that pastes what was left (its key pastes the primary
        // selection, which did not take the text or may not hold a secret).
        std::optional<QString> pasteKey = std::nullopt;

        static Outcome typedWithoutClipboardCopy(bool heldVisibleContent)
        {
            return {.kind = Kind::TypedWithoutClipboardCopy, .heldVisibleContent = heldVisibleContent};
        }
        static Outcome secureField(bool heldUnrestorableContent)
        {
            return {.kind = Kind::SecureField, .heldUnrestorableContent = heldUnrestorableContent};
        }
        static Outcome of(Kind kind) { return {.kind = kind}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct InsertionFailure {
        bool speechIsOnClipboard = false;
        bool replacedSomething = false;
        // The text on the clipboard is for a terminal, whose key for it this
        // is; nothing: Ctrl+V; an empty key: none pastes it there (as above).
        std::optional<QString> pasteKey = std::nullopt;
        // The paste keys went out, but the program in front never read the
        // paste: the text may have arrived or not.
        bool unconfirmed = false;
        friend bool operator==(const InsertionFailure&, const InsertionFailure&) = default;
    };

    struct UnverifiedPastePermission {
        QSet<QString> allowedAppIds;
        qint32 recordingStartPid = 0;
        friend bool operator==(const UnverifiedPastePermission&, const UnverifiedPastePermission&) = default;
    };

    struct Services {
        Accessibility* accessibility = nullptr;
        Pasteboard* pasteboard = nullptr;
        KeyboardOutput* keyboard = nullptr;
        Workspace* workspace = nullptr;
        Clock* clock = nullptr;
    };
    // Runs work on a background thread.
    using Runner = std::function<void(std::function<void()>)>;

    // `background` is where the read ahead of an insertion runs; empty: on
    // the caller's thread.
    explicit TextInserter(Services services, Runner background = {});
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    std::function<void(InsertionFailure)> onInsertionDidNotLand;
    std::function<void(InsertionPath, std::optional<QString> frontApp, std::optional<AccessibleRole>)> onInsertionTrace;
    std::function<void(BorrowBlock)> onClipboardBorrowBlocked;

    // The shortcuts this program holds for the whole screen, by label
    // ("Ctrl+Shift+V"): a terminal whose paste key is one of them never gets
    // that key, so the advice names another.
    void setShortcutsHeld(QStringList keys) { m_shortcutsHeld = std::move(keys); }

    // At the stop of a recording, while recognition runs: reads what the next
    // insertion must know before it presses anything (the permission, the
    // front application, the focused field and its text position) on the
    // background runner, and soon after on this thread what the clipboard
    // holds. The insertion takes them when the focus, the front application
    // and the clipboard have not changed since, and reads afresh otherwise.
    void readAhead();

    // Runs `then` on this thread once the read ahead is in: at once when
    // none is under way. The read may ask this process itself, whose windows
    // (the tray menu the user left open, a window of ours holding the focus)
    // answer on this thread: an insertion that waited for it here would hold
    // both up until every question had timed out.
    void afterReadAhead(std::function<void()> then);

    // A password field's text: lent only under concealment markers, and
    // where its paste fails, not left behind as a copy that stays.
    enum class Secrecy { Ordinary, Secret };

    Outcome insert(const QString& text, const std::optional<UnverifiedPastePermission>& unverifiedPaste = std::nullopt,
                   Secrecy secrecy = Secrecy::Ordinary);

    // Runs `then` once the field has read the text the last insertion pasted
    // from the clipboard: at once when it pasted nothing or the clipboard
    // cannot tell, at the latest after kHandOverLimit. This process serves
    // the paste, so work that may wait belongs here.
    void afterHandOver(std::function<void()> then);
    // The front application's process as the last insertion saw it.
    [[nodiscard]] std::optional<qint32> lastInsertionPid() const;
    // A text the user just copied (the newest one, from the tray menu): the
    // key that pastes it into the program in front, as Outcome::pasteKey
    // says; in a terminal whose key pastes the selection, the text goes there too.
    [[nodiscard]] std::optional<QString> pasteKeyInFront(const QString& text);
    // The spoken copy command: the text as a copy that stays (a secret one
    // concealed), nothing given back. The outcome says whether the write
    // failed and, in a terminal, the key that pastes it.
    Outcome copyOnly(const QString& text, Secrecy secrecy = Secrecy::Ordinary);

    [[nodiscard]] static ClipboardWriteResult writeToClipboard(const QString& text, ClipboardWriteIntent intent,
                                                               Pasteboard& pasteboard);
    [[nodiscard]] static QString insertionTraceLine(InsertionPath path, const std::optional<QString>& frontApp,
                                                    const std::optional<AccessibleRole>& role);
    [[nodiscard]] static QString borrowBlockLine(const BorrowBlock& block);
    // What pastes a text left on the clipboard (a terminal's key, or none
    // there: see Outcome::pasteKey), short for a menu line and whole for a
    // notice. A terminal is never told Ctrl+V, which it types as a character.
    [[nodiscard]] static QString pasteHint(const std::optional<QString>& pasteKey);
    [[nodiscard]] static QString pasteSentence(const std::optional<QString>& pasteKey);
    [[nodiscard]] static QString insertionDidNotLandNotice(const InsertionFailure& failure);
    [[nodiscard]] static QString insertionDidNotLandRecentPrefix(const InsertionFailure& failure);

    // Whether the accessibility bus is on; with `prompt` it is switched on
    // for the user when it is off.
    [[nodiscard]] bool ensureAccessibilityPermission(bool prompt);
    // At recording start: lets the front application build its tree early.
    void primeFrontmostAppAccessibility();
    void sendUndo();

    // Delays of the give-backs and checks.
    static constexpr std::chrono::milliseconds kAutoCopyLifetime{4000};
    static constexpr std::chrono::milliseconds kSecureCopyLifetime{60000};
    // How long the caller's work waits for a paste to be read.
    static constexpr std::chrono::milliseconds kHandOverLimit{300};
    // How long a paste waits for the desktop to take our copy over.
    static constexpr std::chrono::milliseconds kDesktopTakeLimit{1000};
    // How long a read ahead may serve: longer than any recognition takes.
    static constexpr double kReadAheadLifetimeSeconds = 180;

private:
    // What an insertion must know before it presses anything.
    struct Reading {
        quint64 focusChanges = 0;
        std::optional<quint64> textChanges;
        double readAt = 0;
        bool trusted = false;
        std::optional<FrontmostApplication> front;
        FocusedTarget target;
        std::optional<InsertionMark> mark; // of the target's element
        double analysisSeconds = 0;
    };
    // A read ahead under way or done, shared with the thread that makes it.
    struct PendingReading {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Reading> reading;
        // Posted to m_receiver when the reading is in.
        std::vector<std::function<void()>> waiting;
    };
    // A paste from the borrowed clipboard, from its write to its end: the
    // field's read of it, awaited by afterHandOver and by the give-back.
    struct HandOver {
        bool pressed = false; // the paste keys went out
        bool told = false;    // the clipboard tells reads, and whose
        bool read = false;    // the program in front read it after the keys
        bool settled = false; // read, or nothing more to wait for
        bool ended = false;   // the keys could not be sent: the text was left for the user
        std::vector<std::function<void(bool read)>> waiting;
    };
    static void settle(HandOver& handOver);
    // `onThisThread`: read on the thread this program's windows answer on.
    [[nodiscard]] Reading readFocus(std::optional<FrontmostApplication> front, bool onThisThread);
    [[nodiscard]] Reading takeReading();
    static Reading waitFor(PendingReading& pending);
    // Presses the paste once the desktop holds our copy, as `pressed` learns
    // how the field's read of it is awaited; `notMade` runs instead when the
    // desktop does not take it within kDesktopTakeLimit, or when the keys
    // could not be sent.
    enum class PasteKey { ControlV, ShiftInsert, ControlShiftV };
    void pasteOnceTaken(std::function<void(std::shared_ptr<HandOver>)> pressed, std::function<void()> notMade,
                        PasteKey key = PasteKey::ControlV);
    // `notSent` runs when the keyboard could not send them.
    void pressPasteKeys(PasteKey key, std::function<void()> notSent);
    // A terminal gets a text with a line break as one paste with its own key,
    // the clipboard and the primary selection borrowed (some terminals paste
    // the one, some the other) and both given back once it was read, or,
    // where no selection can be lent, the clipboard alone with the
    // terminal's clipboard key; a text without one is typed. Either way
    // nothing is undone there.
    [[nodiscard]] Outcome insertIntoTerminal(const QString& text, const FocusedTarget& target, bool seen,
                                             qint64 generation);
    // The paste could not be made: the text is left for the user, and the
    // insertion reported as not landed.
    [[nodiscard]] Outcome refuseTerminalPaste(const QString& text, const std::optional<ClipboardSnapshot>& saved,
                                              const std::optional<AccessibleRole>& role);
    [[nodiscard]] std::optional<QList<Pasteboard::Format>> carriedOrFreshSelection();
    // The terminal in front pastes the clipboard with Ctrl+Shift+V, and this
    // program does not hold that key.
    [[nodiscard]] bool clipboardPasteKeyIsFree() const;
    // Our copy left as an ordinary one for the user to paste by hand (with
    // the key of the terminal it was for), and the insertion reported as not
    // landed, or with `unconfirmed` as one that may not have. A secret is not
    // left: the clipboard is given back.
    void leaveCopyForTheUser(const ClipboardSnapshot& snapshot, qint64 count, const QString& text, qint64 generation,
                             bool secret, const std::optional<TerminalPaste>& terminal, bool unconfirmed = false);
    // The same, for a paste that was not made, or with `unconfirmed` one
    // the program in front never read; `terminal`: it was for that terminal.
    [[nodiscard]] std::function<void()> leaveUnpasted(ClipboardSnapshot snapshot, qint64 count, QString text,
                                                      qint64 generation,
                                                      std::optional<TerminalPaste> terminal = std::nullopt,
                                                      bool unconfirmed = false);
    // Once the program in front read the paste, `giveBack`; unread when an
    // automatic copy would be given back, `unread`. Neither where the keys
    // could not be sent: the text was left for the user then.
    void endOnRead(const std::shared_ptr<HandOver>& handOver, std::function<void()> giveBack,
                   std::function<void()> unread);
    // After a paste no check can see: the snapshot given back once the
    // lifetime of an automatic copy is over, if the program in front read
    // the paste by then or the clipboard cannot tell.
    void giveBackUnlessUnread(std::shared_ptr<HandOver> handOver, ClipboardSnapshot snapshot, qint64 count,
                              QString text, qint64 generation);

    [[nodiscard]] std::optional<InsertionMark> readInsertionMark(const AccessibleElementPtr& element) const;
    [[nodiscard]] std::optional<ClipboardSnapshot> carriedOrFreshSnapshot();
    [[nodiscard]] bool clipboardIsOurOwnCopy();
    enum class FallbackCopy { Written, Protected, Failed };
    // The fallback copy of the text: not written to keep what the clipboard
    // holds, or not written at all.
    FallbackCopy writePlainProtected(const QString& text);
    // The text left on the clipboard for the user to paste, with the outcome
    // saying whether it is there and how to paste it.
    [[nodiscard]] Outcome leaveForTheUser(Outcome::Kind kind, const QString& text);
    // The terminal in front: the identity table's, else one known only by
    // its accessibility role, which gets the key most terminals paste with.
    [[nodiscard]] static std::optional<TerminalPaste> terminalInFront(const std::optional<FrontmostApplication>& front,
                                                                      const std::optional<AccessibleRole>& role);
    // The text is on the clipboard: in a terminal, the key that pastes it,
    // and the selected text too where that key pastes the selection; a key
    // that would paste anything else is not named.
    [[nodiscard]] std::optional<QString> adviseTerminalPaste(const std::optional<TerminalPaste>& terminal,
                                                             const QString& text, bool secret);
    // Our copy of the text onto the clipboard; a failure is logged.
    [[nodiscard]] bool writeTransportOrLog(const QString& text);
    void reportProtectedClipboard();
    // onInsertionDidNotLand, from the event loop, unless another insertion came first.
    void reportNotLanded(InsertionFailure failure);
    void typeText(const QString& text);
    void stamp();
    [[nodiscard]] bool userActedSinceLastSyntheticInput(std::optional<qint32> pid);
    void traceBorrowBlocked();
    void trace(InsertionPath path, const std::optional<AccessibleRole>& role);
    void trace(InsertionPath path, const std::optional<AccessibleRole>& role,
               const std::optional<FrontmostApplication>& front);
    [[nodiscard]] std::optional<qint32> frontmostPid();
    void after(std::chrono::milliseconds delay, std::function<void()> work);
    // A check over this inserter's clock, the element's mark and the user's keys.
    [[nodiscard]] ClipboardBorrowing::PasteCheck checkOf(AccessibleElementPtr element,
                                                         std::optional<InsertionMark> before);
    [[nodiscard]] std::optional<qint32> insertionPid() const;
    void scheduleRestoreIfPasteLanded(ClipboardSnapshot snapshot, qint64 count, AccessibleElementPtr element,
                                      std::optional<InsertionMark> before, QString text, qint64 generation,
                                      std::shared_ptr<HandOver> handOver);
    // Runs `work` once the field has read the paste, at the latest after
    // `limit`; at once when it has or the clipboard cannot tell. `work`
    // learns whether it was read.
    void onceRead(const std::shared_ptr<HandOver>& handOver, std::chrono::milliseconds limit,
                  std::function<void(bool read)> work);
    void scheduleNoticeIfTypingDidNotLand(AccessibleElementPtr element, std::optional<InsertionMark> before,
                                          qint64 generation);

    Services m_services;
    Runner m_background;
    FocusedFieldAnalysis m_analysis;
    qint64 m_insertGeneration = 0;

    std::optional<qint64> m_lastAutoCopyChangeCount;
    std::optional<ClipboardSnapshot> m_carriedAutoCopyOriginal;
    std::optional<qint64> m_lastSecureFieldChangeCount;
    std::optional<ClipboardSnapshot> m_carriedSecureFieldSnapshot;
    std::optional<qint64> m_lastTransportChangeCount;
    // What the borrow of a pasted text gives back; a paste that finds that
    // text still on the clipboard borrows on, so it is given back once.
    std::optional<ClipboardSnapshot> m_carriedTransportOriginal;
    // The same for the primary selection lent to a terminal's paste.
    std::optional<qint64> m_lastSelectionChangeCount;
    QList<Pasteboard::Format> m_carriedSelectionOriginal;
    std::optional<BorrowBlock> m_lastReportedBorrowBlock;

    std::shared_ptr<PendingReading> m_readAhead;
    // The user's clipboard as it was soon after the stop: asking its owner
    // for every format waits on another program, which a paste should not.
    struct ClipboardAhead {
        qint64 changeCount = 0;
        std::optional<ClipboardSnapshot> snapshot;
    };
    std::optional<ClipboardAhead> m_clipboardAhead;
    // The front application as the current insertion saw it, the terminal
    // it is, and whether the text is a secret.
    std::optional<FrontmostApplication> m_front;
    std::optional<TerminalPaste> m_terminal;
    bool m_secret = false;
    std::shared_ptr<HandOver> m_handOver;
    QStringList m_shortcutsHeld;

    std::mutex m_syntheticInputLock;
    double m_lastSyntheticInput = 0;

    std::map<quint64, std::unique_ptr<ScheduledCall>> m_calls;
    std::vector<std::unique_ptr<ScheduledCall>> m_finishedCalls;
    quint64 m_nextCall = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Lives on this object's thread: the read ahead's thread posts to it.
    std::unique_ptr<QObject> m_receiver;
};

} // namespace veskaro
