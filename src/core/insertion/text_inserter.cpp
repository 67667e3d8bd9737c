// SPDX-License-Identifier: MIT
#include "core/insertion/text_inserter.h"

#include <cmath>

#include <QCoreApplication>

#include "core/kit/clock.h"
#include "core/platform/accessibility.h"
#include "core/platform/keyboard_output.h"
#include "core/platform/pasteboard.h"
#include "core/platform/workspace.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace cb = ClipboardBorrowing;

namespace {

struct PathLabel {
    TextInserter::InsertionPath path;
    const char16_t* label;
};

// The labels of the log lines. Ctrl+V is the paste key of this desktop.
constexpr PathLabel kPathLabels[] = {
    {TextInserter::InsertionPath::NoPermission, u"権限なし"},
    {TextInserter::InsertionPath::NoTarget, u"貼り先なし(控えあり)"},
    {TextInserter::InsertionPath::NoTargetAfterRescue, u"貼り先なし(救済は当てたが控えを借りられず)"},
    {TextInserter::InsertionPath::UnverifiedPasteRestored, u"確かめずにCtrl+V(控えは戻した)"},
    {TextInserter::InsertionPath::UnverifiedPasteLeftCopy, u"確かめずにCtrl+V(控えは4秒)"},
    {TextInserter::InsertionPath::UnverifiedPasteHeldVisible, u"確かめずにCtrl+Vを止めた(画像を守った)"},
    {TextInserter::InsertionPath::SecureField, u"パスワード欄(控えは60秒)"},
    {TextInserter::InsertionPath::TextFieldPasted, u"入力欄:Ctrl+V"},
    {TextInserter::InsertionPath::TextFieldTypedUnborrowed, u"入力欄:直接入力(控えなし)"},
    {TextInserter::InsertionPath::CanvasTypedWithCopy, u"編集領域:直接入力(控えは4秒)"},
    {TextInserter::InsertionPath::CanvasTypedNoCopy, u"編集領域:直接入力(控えなし)"},
    {TextInserter::InsertionPath::TerminalTypedUnseen, u"見えない端末:直接入力(控えなし)"},
    {TextInserter::InsertionPath::TerminalTyped, u"端末:直接入力(控えなし)"},
    {TextInserter::InsertionPath::TerminalPasted, u"端末:Shift+Insert(控えと選択は戻した)"},
    {TextInserter::InsertionPath::TerminalPastedWithItsKey, u"端末:Ctrl+Shift+V(控えは戻した)"},
    {TextInserter::InsertionPath::TerminalPasteRefused, u"端末:改行のある文字を貼れず(打たなかった)"},
    {TextInserter::InsertionPath::CopyOnly, u"@コピー"},
};

} // namespace

QString TextInserter::label(InsertionPath path)
{
    for (const auto& p : kPathLabels)
        if (p.path == path)
            return QString::fromUtf16(p.label);
    return {};
}

std::optional<TextInserter::InsertionPath> TextInserter::pathFromLabel(const QString& label)
{
    for (const auto& p : kPathLabels)
        if (label == QString::fromUtf16(p.label))
            return p.path;
    return std::nullopt;
}

TextInserter::TextInserter(Services services, Runner background)
    : m_services(services), m_background(std::move(background)),
      m_analysis(*m_services.accessibility, *m_services.clock), m_receiver(std::make_unique<QObject>())
{
}

TextInserter::~TextInserter()
{
    *m_alive = false;
    // A read ahead on another thread still uses this object.
    if (m_readAhead)
        (void)waitFor(*m_readAhead);
}

// --- Static texts ---

QString TextInserter::insertionTraceLine(InsertionPath path, const std::optional<QString>& frontApp,
                                         const std::optional<AccessibleRole>& role)
{
    const QString app = frontApp && !frontApp->isEmpty() ? *frontApp : QStringLiteral("不明");
    const QString part = role ? roleLogName(*role) : QStringLiteral("不明");
    return QStringLiteral("挿入: 経路=") + label(path) + QStringLiteral(" 相手=") + app + QStringLiteral(" 部品=")
        + part;
}

QString TextInserter::borrowBlockLine(const BorrowBlock& block)
{
    return cb::borrowBlockLine(block);
}

QString TextInserter::pasteHint(const std::optional<QString>& pasteKey)
{
    if (pasteKey && pasteKey->isEmpty())
        return QStringLiteral("この端末にはキーで貼れません");
    return pasteKey.value_or(QStringLiteral("Ctrl+V")) + QStringLiteral("で貼り付け");
}

QString TextInserter::pasteSentence(const std::optional<QString>& pasteKey)
{
    if (pasteKey && pasteKey->isEmpty())
        return QStringLiteral("クリップボードに入れましたが、この端末にはキーで貼り付けられません");
    return pasteKey.value_or(QStringLiteral("Ctrl+V")) + QStringLiteral(" で貼り付けられます");
}

QString TextInserter::insertionDidNotLandNotice(const InsertionFailure& failure)
{
    if (!failure.speechIsOnClipboard)
        return QStringLiteral("文字が入りませんでした。録音履歴から取り出せます");
    return QStringLiteral("文字が入りませんでした。") + pasteSentence(failure.pasteKey)
        + (failure.replacedSomething ? QStringLiteral("（コピー中の内容は消えました）") : QString());
}

QString TextInserter::insertionDidNotLandRecentPrefix(const InsertionFailure& failure)
{
    return failure.speechIsOnClipboard ? QStringLiteral("（入りませんでした。") + pasteHint(failure.pasteKey) + QStringLiteral("）")
                                       : QStringLiteral("（入りませんでした。録音履歴から）");
}

TextInserter::ClipboardWriteResult TextInserter::writeToClipboard(const QString& text, ClipboardWriteIntent intent,
                                                                  Pasteboard& pasteboard)
{
    return cb::writeToClipboard(text, intent, pasteboard);
}

// --- Keys and permission ---

bool TextInserter::ensureAccessibilityPermission(bool prompt)
{
    return m_services.accessibility->isTrusted(prompt);
}

void TextInserter::primeFrontmostAppAccessibility()
{
    if (auto pid = frontmostPid())
        m_services.accessibility->primeApplication(*pid);
}

void TextInserter::sendUndo()
{
    if (!ensureAccessibilityPermission(true))
        return;
    m_services.keyboard->pressUndo();
}

void TextInserter::pressPasteKeys(PasteKey key, std::function<void()> notSent)
{
    stamp();
    // Stamped again when the keys went out: a busy sender would otherwise
    // make the wait for it look like the user's own input to the paste check.
    std::weak_ptr<bool> alive = m_alive;
    auto sent = [this, alive, notSent = std::move(notSent)](bool wasSent) {
        auto a = alive.lock();
        if (!a || !*a)
            return;
        stamp();
        if (!wasSent)
            notSent();
    };
    if (key == PasteKey::ShiftInsert)
        m_services.keyboard->pressTerminalPaste(std::move(sent));
    else if (key == PasteKey::ControlShiftV)
        m_services.keyboard->pressTerminalClipboardPaste(std::move(sent));
    else
        m_services.keyboard->pressPaste(std::move(sent));
}

void TextInserter::stamp()
{
    std::lock_guard lock(m_syntheticInputLock);
    m_lastSyntheticInput = m_services.clock->monotonicSeconds();
}

void TextInserter::typeText(const QString& text)
{
    stamp();
    std::weak_ptr<bool> alive = m_alive;
    m_services.keyboard->type(text, [this, alive](bool) {
        if (auto a = alive.lock(); a && *a)
            stamp();
    });
}

bool TextInserter::userActedSinceLastSyntheticInput(std::optional<qint32> pid)
{
    // The idle time first: where the desktop tells none (Wayland) the answer
    // is no, and the front application (accessibility calls to the very
    // program that is taking the paste) need not be asked.
    const auto idle = m_services.keyboard->secondsSinceLastUserInput();
    if (!idle || !std::isfinite(*idle) || *idle < 0)
        return false;
    double last;
    {
        std::lock_guard lock(m_syntheticInputLock);
        last = m_lastSyntheticInput;
    }
    if (!(*idle + 0.1 < m_services.clock->monotonicSeconds() - last))
        return false;
    const auto front = frontmostPid();
    return front && pid && *front == *pid;
}

// --- Helpers ---

std::optional<qint32> TextInserter::frontmostPid()
{
    return m_services.workspace->frontmostProcess();
}

void TextInserter::trace(InsertionPath path, const std::optional<AccessibleRole>& role)
{
    trace(path, role, m_front);
}

void TextInserter::trace(InsertionPath path, const std::optional<AccessibleRole>& role,
                         const std::optional<FrontmostApplication>& front)
{
    if (!onInsertionTrace)
        return;
    // A password field leaves neither its application nor its role in the log.
    if (path == InsertionPath::SecureField) {
        onInsertionTrace(path, std::nullopt, std::nullopt);
        return;
    }
    onInsertionTrace(path, front ? front->appId : std::nullopt, role);
}

std::optional<qint32> TextInserter::insertionPid() const
{
    return m_front ? std::optional<qint32>(m_front->pid) : std::nullopt;
}

std::optional<qint32> TextInserter::lastInsertionPid() const
{
    return insertionPid();
}

// --- What an insertion reads before it presses anything ---

TextInserter::Reading TextInserter::readFocus(std::optional<FrontmostApplication> front, bool onThisThread)
{
    Reading r;
    // Taken first: a focus change during the reads makes them stale.
    r.focusChanges = m_services.accessibility->focusChanges();
    r.textChanges = m_services.accessibility->textChanges();
    r.readAt = m_services.clock->monotonicSeconds();
    r.front = std::move(front);
    r.trusted = ensureAccessibilityPermission(true);
    if (!r.trusted)
        return r;
    const double start = m_services.clock->monotonicSeconds();
    // This program's own windows (the tray menu left open, a window of ours
    // holding the focus) answer on this thread: asked from here, every
    // question would wait out its time limit with the program frozen.
    const std::optional<qint32> unanswerable =
        onThisThread ? std::optional<qint32>(qint32(QCoreApplication::applicationPid())) : std::nullopt;
    r.target = m_analysis.focusedInsertTarget(r.front ? std::optional<qint32>(r.front->pid) : std::nullopt,
                                              unanswerable);
    r.analysisSeconds = m_services.clock->monotonicSeconds() - start;
    if (r.target.kind == InsertTarget::TextField || r.target.kind == InsertTarget::Canvas)
        r.mark = readInsertionMark(r.target.element);
    return r;
}

TextInserter::Reading TextInserter::waitFor(PendingReading& pending)
{
    std::unique_lock lock(pending.lock);
    pending.done.wait(lock, [&] { return pending.reading.has_value(); });
    return *pending.reading;
}

void TextInserter::readAhead()
{
    // One at a time: the one before may still run on another thread.
    if (m_readAhead)
        (void)waitFor(*m_readAhead);
    auto pending = std::make_shared<PendingReading>();
    m_readAhead = pending;
    // Without a runner the read is made here, on the thread our windows answer on.
    const bool onThisThread = !m_background;
    auto work = [this, pending, onThisThread] {
        Reading reading = readFocus(m_services.workspace->frontmostApplication(), onThisThread);
        std::lock_guard lock(pending->lock);
        pending->reading = std::move(reading);
        // Posted under the lock: the destructor waits for it before the
        // receiver goes, and a call still queued then goes with it.
        for (auto& then : std::exchange(pending->waiting, {}))
            QMetaObject::invokeMethod(m_receiver.get(), std::move(then), Qt::QueuedConnection);
        pending->done.notify_all();
    };
    if (m_background)
        m_background(std::move(work));
    else
        work();
    // The clipboard answers on this thread only; once the stop's own work
    // (the upload) is under way.
    m_clipboardAhead.reset();
    after(std::chrono::milliseconds(0), [this] {
        const auto count = m_services.pasteboard->changeCount();
        m_clipboardAhead = ClipboardAhead{count, cb::snapshotClipboard(*m_services.pasteboard)};
    });
}

void TextInserter::afterReadAhead(std::function<void()> then)
{
    if (m_readAhead) {
        std::lock_guard lock(m_readAhead->lock);
        if (!m_readAhead->reading) {
            m_readAhead->waiting.push_back(std::move(then));
            return;
        }
    }
    then();
}

TextInserter::Reading TextInserter::takeReading()
{
    if (auto pending = std::exchange(m_readAhead, nullptr)) {
        // The one question to the desktop of this insertion, and only for the
        // process: while the focus and the process stay, what the read ahead
        // learnt of the application (its name, its window) still holds. On
        // Wayland the whole description is a walk of the field's tree.
        const auto frontPid = m_services.workspace->frontmostProcess();
        Reading ahead = waitFor(*pending);
        const bool samePlace = ahead.focusChanges == m_services.accessibility->focusChanges()
            && (ahead.front ? std::optional<qint32>(ahead.front->pid) : std::nullopt) == frontPid;
        const bool fresh = m_services.clock->monotonicSeconds() - ahead.readAt < kReadAheadLifetimeSeconds;
        if (ahead.trusted && samePlace && fresh) {
            // The user typed or moved the caret since: a mark from before
            // would make the paste check take that for the landed paste.
            const auto textChanges = m_services.accessibility->textChanges();
            const bool marked =
                ahead.target.kind == InsertTarget::TextField || ahead.target.kind == InsertTarget::Canvas;
            // Not in a window of ours, which could not answer this thread.
            if (marked && (!textChanges || textChanges != ahead.textChanges)
                && ahead.target.element->processId() != qint32(QCoreApplication::applicationPid()))
                ahead.mark = readInsertionMark(ahead.target.element);
            return ahead;
        }
    }
    return readFocus(m_services.workspace->frontmostApplication(), /*onThisThread=*/true);
}

// --- The hand-over of a paste ---

void TextInserter::settle(HandOver& handOver)
{
    if (std::exchange(handOver.settled, true))
        return;
    for (auto& then : std::exchange(handOver.waiting, {}))
        then(handOver.read);
}

void TextInserter::pasteOnceTaken(std::function<void(std::shared_ptr<HandOver>)> pressed,
                                  std::function<void()> notMade, PasteKey key)
{
    auto handOver = std::make_shared<HandOver>();
    m_handOver = handOver;
    // Clipboard managers read each new text at once, often before the paste
    // does: only a read after the keys, by the program in front or by one
    // the clipboard cannot tell (the desktop's bridge reads for its
    // programs), is the paste.
    handOver->told = m_services.pasteboard->whenRead([handOver](Pasteboard::Reader who) {
        if (handOver->settled)
            return true;
        if (!handOver->pressed || who == Pasteboard::Reader::Other)
            return false;
        handOver->read = true;
        settle(*handOver);
        return true;
    });
    // Runs once: on the desktop's take, or at the limit without it.
    auto decide = std::make_shared<std::function<void(bool)>>(
        [this, handOver, pressed = std::move(pressed), notMade = std::move(notMade), key](bool taken) {
            if (!taken) {
                // A paste now would insert what the clipboard held before.
                DiagnosticLog::write(
                    QStringLiteral("挿入: デスクトップがクリップボードを受け取らないため貼り付けませんでした"));
                settle(*handOver);
                notMade();
                return;
            }
            handOver->pressed = true;
            pressed(handOver);
            if (!handOver->told)
                settle(*handOver);
            // Keys that never went out leave nothing to wait for: the text
            // is left for the user at once, not lent until a limit.
            pressPasteKeys(key, [handOver, notMade] {
                if (std::exchange(handOver->ended, true))
                    return;
                DiagnosticLog::write(QStringLiteral("挿入: 貼り付けキーを送れませんでした（文字を残して続けます）"));
                settle(*handOver);
                notMade();
            });
        });
    auto once = [decide](bool taken) {
        if (auto d = std::exchange(*decide, nullptr))
            d(taken);
    };
    std::weak_ptr<bool> alive = m_alive;
    const bool waits = m_services.pasteboard->whenTaken([this, alive, once] {
        // The pasteboard may outlive this inserter.
        if (auto a = alive.lock(); a && *a)
            once(true);
    });
    if (!waits) {
        once(true);
        return;
    }
    after(kDesktopTakeLimit, [once] { once(false); });
}

void TextInserter::leaveCopyForTheUser(const ClipboardSnapshot& snapshot, qint64 count, const QString& text,
                                       qint64 generation, bool secret, const std::optional<TerminalPaste>& terminal,
                                       bool unconfirmed)
{
    const bool current = generation == m_insertGeneration;
    if (secret) {
        // A password field's text stays nowhere it was lent: the user speaks it again.
        cb::restoreClipboard(*m_services.pasteboard, snapshot, count);
        DiagnosticLog::write(QStringLiteral("挿入: パスワード欄の文字は貼れなかったのでクリップボードを戻しました（文字は残していません）"));
        if (current && onInsertionDidNotLand)
            onInsertionDidNotLand(InsertionFailure{false, false, std::nullopt, unconfirmed});
        return;
    }
    const bool stillOurs = m_services.pasteboard->changeCount() == count;
    // Our copy becomes an ordinary one that the user can paste by hand. A
    // failed write may have taken it away: then the text is only in the
    // history, and the notice must not offer a paste.
    bool onClipboard = false;
    if (stillOurs) {
        onClipboard = m_services.pasteboard->writeText(text, {});
        if (!onClipboard)
            DiagnosticLog::write(QStringLiteral("挿入: クリップボードに書き込めませんでした（文字は録音履歴にだけあります）"));
    }
    if (!current || !onInsertionDidNotLand)
        return;
    InsertionFailure failure{onClipboard, snapshot.kind == ClipboardSnapshot::Kind::PlainText};
    if (onClipboard)
        failure.pasteKey = adviseTerminalPaste(terminal, text, /*secret=*/false);
    failure.unconfirmed = unconfirmed;
    onInsertionDidNotLand(failure);
}

std::function<void()> TextInserter::leaveUnpasted(ClipboardSnapshot snapshot, qint64 count, QString text,
                                                  qint64 generation, std::optional<TerminalPaste> terminal,
                                                  bool unconfirmed)
{
    return [this, snapshot = std::move(snapshot), count, text = std::move(text), generation, secret = m_secret,
            terminal = std::move(terminal), unconfirmed] {
        leaveCopyForTheUser(snapshot, count, text, generation, secret, terminal, unconfirmed);
    };
}

void TextInserter::endOnRead(const std::shared_ptr<HandOver>& handOver, std::function<void()> giveBack,
                             std::function<void()> unread)
{
    onceRead(handOver, kAutoCopyLifetime,
             [handOver, giveBack = std::move(giveBack), unread = std::move(unread)](bool read) {
                 // Keys that never went out left the text for the user already.
                 if (handOver->ended)
                     return;
                 if (read)
                     giveBack();
                 else
                     unread();
             });
}

void TextInserter::giveBackUnlessUnread(std::shared_ptr<HandOver> handOver, ClipboardSnapshot snapshot, qint64 count,
                                        QString text, qint64 generation)
{
    after(kAutoCopyLifetime, [this, handOver, snapshot = std::move(snapshot), count, text = std::move(text),
                              generation, secret = m_secret] {
        if (handOver->ended)
            return;
        if (handOver->told && !handOver->read) {
            leaveCopyForTheUser(snapshot, count, text, generation, secret, std::nullopt, /*unconfirmed=*/true);
            return;
        }
        cb::restoreClipboard(*m_services.pasteboard, snapshot, count);
    });
}

void TextInserter::afterHandOver(std::function<void()> then)
{
    auto handOver = std::exchange(m_handOver, nullptr);
    // Still waiting for the desktop to take our copy: the paste is not out yet.
    const auto limit = handOver && !handOver->pressed ? kDesktopTakeLimit + kHandOverLimit : kHandOverLimit;
    onceRead(handOver, limit, [then = std::move(then)](bool) { then(); });
}

void TextInserter::onceRead(const std::shared_ptr<HandOver>& handOver, std::chrono::milliseconds limit,
                            std::function<void(bool read)> work)
{
    if (!handOver || handOver->settled) {
        work(handOver && handOver->read);
        return;
    }
    // Runs once, on the read or at the limit, whichever comes first.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(work));
    auto run = [once](bool read) {
        if (auto w = std::exchange(*once, nullptr))
            w(read);
    };
    handOver->waiting.push_back(run);
    after(limit, [run] { run(false); });
}

void TextInserter::traceBorrowBlocked()
{
    if (!onClipboardBorrowBlocked)
        return;
    auto block = cb::borrowBlockToReport(cb::borrowBlock(m_services.pasteboard->types()), m_lastReportedBorrowBlock);
    if (!block)
        return;
    m_lastReportedBorrowBlock = block;
    onClipboardBorrowBlocked(*block);
}

std::optional<TextInserter::InsertionMark> TextInserter::readInsertionMark(const AccessibleElementPtr& element) const
{
    if (!element)
        return std::nullopt;
    InsertionMark mark;
    mark.characters = element->characterCount();
    if (auto range = element->selectedRange()) {
        mark.caret = range->location;
        mark.selection = range->length;
    }
    if (!mark.characters && !mark.caret)
        return std::nullopt;
    return mark;
}

std::optional<TextInserter::ClipboardSnapshot> TextInserter::carriedOrFreshSnapshot()
{
    const auto count = m_services.pasteboard->changeCount();
    if (m_lastAutoCopyChangeCount && *m_lastAutoCopyChangeCount == count)
        return m_carriedAutoCopyOriginal;
    // A pasted text still lent: the borrow goes on, and gives back what the
    // user had before it.
    if (m_lastTransportChangeCount && *m_lastTransportChangeCount == count)
        return m_carriedTransportOriginal;
    // Unchanged since the stop: the same content, already read.
    if (auto ahead = std::exchange(m_clipboardAhead, std::nullopt); ahead && ahead->changeCount == count)
        return ahead->snapshot;
    return cb::snapshotClipboard(*m_services.pasteboard);
}

bool TextInserter::clipboardIsOurOwnCopy()
{
    const auto count = m_services.pasteboard->changeCount();
    return count == m_lastAutoCopyChangeCount || count == m_lastSecureFieldChangeCount
        || count == m_lastTransportChangeCount;
}

TextInserter::FallbackCopy TextInserter::writePlainProtected(const QString& text)
{
    // A password field's text is copied for the user too, but concealed from
    // the clipboard managers that would keep it.
    const QList<Pasteboard::Marker> markers = m_secret ? cb::concealedMarkers() : QList<Pasteboard::Marker>{};
    const auto result = clipboardIsOurOwnCopy()
        ? (m_services.pasteboard->writeText(text, markers) ? ClipboardWriteResult::Wrote : ClipboardWriteResult::Failed)
        : cb::writeToClipboard(text, ClipboardWriteIntent::FallbackFromAnotherAction, *m_services.pasteboard, markers);
    switch (result) {
    case ClipboardWriteResult::Wrote:
        return FallbackCopy::Written;
    case ClipboardWriteResult::Failed:
        DiagnosticLog::write(m_secret
                                 ? QStringLiteral("挿入: クリップボードに書き込めませんでした（パスワード欄の文字は残していません）")
                                 : QStringLiteral("挿入: クリップボードに書き込めませんでした（文字は録音履歴にだけあります）"));
        return FallbackCopy::Failed;
    case ClipboardWriteResult::RefusedToProtect:
        break;
    }
    traceBorrowBlocked();
    reportProtectedClipboard();
    return FallbackCopy::Protected;
}

std::optional<TerminalPaste> TextInserter::terminalInFront(const std::optional<FrontmostApplication>& front,
                                                           const std::optional<AccessibleRole>& role)
{
    if (front && front->terminal)
        return front->terminal;
    if (role == AccessibleRole::Terminal)
        return TerminalPaste{QStringLiteral("Ctrl+Shift+V"), /*fromPrimarySelection=*/false};
    return std::nullopt;
}

std::optional<QString> TextInserter::adviseTerminalPaste(const std::optional<TerminalPaste>& terminal,
                                                         const QString& text, bool secret)
{
    // A terminal takes Ctrl+V as a character: the advice names its own key.
    if (!terminal)
        return std::nullopt;
    // The terminal's own key held here as a shortcut: Shift+Insert pastes in
    // every common terminal, from the selection in some and the clipboard in
    // others, so the text is left in both.
    const bool keyHeld = m_shortcutsHeld.contains(terminal->key);
    if (!terminal->fromPrimarySelection && !keyHeld)
        return terminal->key;
    // That key pastes whatever the selection holds: named only once it holds
    // the text. A secret is not left there, where nothing gives it back.
    if (secret || !m_services.pasteboard->writeSelection(text, {}))
        return QString();
    return keyHeld ? QStringLiteral("Shift+Insert") : terminal->key;
}

TextInserter::Outcome TextInserter::leaveForTheUser(Outcome::Kind kind, const QString& text)
{
    Outcome outcome = Outcome::of(kind);
    switch (writePlainProtected(text)) {
    case FallbackCopy::Written:
        outcome.pasteKey = adviseTerminalPaste(m_terminal, text, m_secret);
        break;
    case FallbackCopy::Protected:
        outcome.clipboardProtected = true;
        break;
    case FallbackCopy::Failed:
        outcome.clipboardWriteFailed = true;
        break;
    }
    return outcome;
}

void TextInserter::reportProtectedClipboard()
{
    reportNotLanded(InsertionFailure{false, false});
}

void TextInserter::reportNotLanded(InsertionFailure failure)
{
    const auto generation = m_insertGeneration;
    after(std::chrono::milliseconds(0), [this, generation, failure = std::move(failure)] {
        if (generation == m_insertGeneration && onInsertionDidNotLand)
            onInsertionDidNotLand(failure);
    });
}

void TextInserter::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    m_finishedCalls.clear();
    const auto id = m_nextCall++;
    m_calls[id] = m_services.clock->schedule(delay, [this, id, work = std::move(work)] {
        // The handle may not be destroyed while its own callback runs.
        if (auto it = m_calls.find(id); it != m_calls.end()) {
            m_finishedCalls.push_back(std::move(it->second));
            m_calls.erase(it);
        }
        work();
    });
}

// --- Checks after an insertion ---

ClipboardBorrowing::PasteCheck TextInserter::checkOf(AccessibleElementPtr element, std::optional<InsertionMark> before)
{
    const auto pid = insertionPid();
    cb::PasteCheck check;
    check.before = before;
    check.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        after(delay, std::move(work));
    };
    check.readMark = [this, element] { return readInsertionMark(element); };
    check.userActed = [this, pid] { return userActedSinceLastSyntheticInput(pid); };
    return check;
}

void TextInserter::scheduleRestoreIfPasteLanded(ClipboardSnapshot snapshot, qint64 count, AccessibleElementPtr element,
                                                std::optional<InsertionMark> before, QString text, qint64 generation,
                                                std::shared_ptr<HandOver> handOver)
{
    auto check = checkOf(std::move(element), before);
    const auto giveBack = [this, snapshot, count] { cb::restoreClipboard(*m_services.pasteboard, snapshot, count); };
    // A field too busy to answer the check may not have read the paste
    // either: given back before its read, the user's copy would be pasted.
    check.restore = [this, giveBack, handOver] {
        if (!handOver->ended)
            onceRead(handOver, kAutoCopyLifetime, [giveBack](bool) { giveBack(); });
    };
    // A field that cannot be read shows nothing of the paste: only its read
    // of the clipboard says that it took it.
    check.unseen = [this, giveBack, handOver,
                    unread = leaveUnpasted(snapshot, count, text, generation, std::nullopt, /*unconfirmed=*/true)] {
        if (handOver->ended)
            return;
        if (!handOver->told) {
            giveBack();
            return;
        }
        endOnRead(handOver, giveBack, unread);
    };
    check.giveUp = [this, handOver, snapshot, count, text, generation, secret = m_secret] {
        if (!handOver->ended)
            leaveCopyForTheUser(snapshot, count, text, generation, secret, std::nullopt);
    };
    cb::runPasteCheck(std::move(check));
}

void TextInserter::scheduleNoticeIfTypingDidNotLand(AccessibleElementPtr element, std::optional<InsertionMark> before,
                                                    qint64 generation)
{
    auto check = checkOf(std::move(element), before);
    check.restore = [] {};
    check.giveUp = [this, generation] {
        if (generation == m_insertGeneration && onInsertionDidNotLand)
            onInsertionDidNotLand(InsertionFailure{false, false});
    };
    cb::runPasteCheck(std::move(check));
}

// --- A terminal ---

std::optional<QList<Pasteboard::Format>> TextInserter::carriedOrFreshSelection()
{
    // Still the text lent to a paste before: give back what the user had.
    if (m_lastSelectionChangeCount && *m_lastSelectionChangeCount == m_services.pasteboard->selectionChangeCount())
        return m_carriedSelectionOriginal;
    return cb::snapshotSelection(*m_services.pasteboard);
}

TextInserter::Outcome TextInserter::insertIntoTerminal(const QString& text, const FocusedTarget& target, bool seen,
                                                       qint64 generation)
{
    const std::optional<AccessibleRole> role = seen ? target.role : std::nullopt;
    // A line break typed is a Return: a shell would run the first line, a
    // command-line agent would take a prompt half said. Pasted with the
    // terminal's own key, the text arrives as one paste, which the terminal
    // marks as such for the program in it (bracketed paste): nothing runs
    // until the user presses Return. Both breaks are typed as Return.
    const bool breaksLines = text.contains(u'\n') || text.contains(u'\r');
    if (!breaksLines) {
        typeText(text);
        trace(seen ? InsertionPath::TerminalTyped : InsertionPath::TerminalTypedUnseen, role);
        return Outcome::of(Outcome::Kind::TypedIntoTerminal);
    }
    auto& pasteboard = *m_services.pasteboard;
    const auto saved = carriedOrFreshSnapshot();
    if (!saved) {
        traceBorrowBlocked();
        return refuseTerminalPaste(text, saved, role);
    }
    // Shift+Insert pastes the primary selection in some terminals (xterm,
    // VTE's) and the clipboard in others: the text goes in both. Where the
    // selection cannot be lent (a compositor without one), a terminal whose
    // own key pastes the clipboard gets that key, unless this program holds it.
    const auto selection = carriedOrFreshSelection();
    // Concealed like the clipboard's copy: a manager that keeps the
    // selection's history honours the same markers.
    const bool selectionLent = selection && pasteboard.writeSelection(text, cb::transportMarkers());
    const bool ownKey = !selectionLent && clipboardPasteKeyIsFree();
    if (!selectionLent && !ownKey) {
        DiagnosticLog::write(QStringLiteral("挿入: 選択範囲を借りられませんでした（端末に貼り付けずに続けます）"));
        return refuseTerminalPaste(text, saved, role);
    }
    std::function<void()> giveSelectionBack = [] {};
    if (selectionLent) {
        const auto selectionCount = pasteboard.selectionChangeCount();
        m_lastSelectionChangeCount = selectionCount;
        m_carriedSelectionOriginal = *selection;
        giveSelectionBack = [this, selection = *selection, selectionCount] {
            cb::restoreSelection(*m_services.pasteboard, selection, selectionCount);
        };
    }
    if (!writeTransportOrLog(text)) {
        giveSelectionBack();
        return refuseTerminalPaste(text, saved, role);
    }
    const auto count = pasteboard.changeCount();
    m_lastTransportChangeCount = count;
    m_carriedTransportOriginal = saved;
    pasteOnceTaken(
        [this, snapshot = *saved, count, giveSelectionBack,
         unread = leaveUnpasted(*saved, count, text, generation, m_terminal, /*unconfirmed=*/true)](
            std::shared_ptr<HandOver> handOver) {
            // No field tells whether the paste arrived: both are given back
            // once the terminal read one of them, and where that cannot be
            // seen, when an automatic copy would be. Unread by then, the
            // text is left for the user, who hears that it may not have
            // arrived.
            if (!handOver->told) {
                after(kAutoCopyLifetime, [this, handOver, snapshot, count, giveSelectionBack] {
                    if (handOver->ended)
                        return;
                    cb::restoreClipboard(*m_services.pasteboard, snapshot, count);
                    giveSelectionBack();
                });
                return;
            }
            endOnRead(
                handOver,
                [this, snapshot, count, giveSelectionBack] {
                    giveSelectionBack();
                    cb::restoreClipboard(*m_services.pasteboard, snapshot, count);
                },
                [giveSelectionBack, unread] {
                    giveSelectionBack();
                    unread();
                });
        },
        [giveSelectionBack, leave = leaveUnpasted(*saved, count, text, generation, m_terminal)] {
            giveSelectionBack();
            leave();
        },
        ownKey ? PasteKey::ControlShiftV : PasteKey::ShiftInsert);
    trace(ownKey ? InsertionPath::TerminalPastedWithItsKey : InsertionPath::TerminalPasted, role);
    return Outcome::of(Outcome::Kind::PastedIntoTerminal);
}

bool TextInserter::clipboardPasteKeyIsFree() const
{
    const auto terminal = m_front ? m_front->terminal : std::nullopt;
    static const QString kKey = QStringLiteral("Ctrl+Shift+V");
    return terminal && !terminal->fromPrimarySelection && terminal->key == kKey && !m_shortcutsHeld.contains(kKey);
}

TextInserter::Outcome TextInserter::refuseTerminalPaste(const QString& text,
                                                        const std::optional<ClipboardSnapshot>& saved,
                                                        const std::optional<AccessibleRole>& role)
{
    // Typed, its line breaks would run what the paste was to protect: the
    // text is left for the user, who pastes it with the terminal's key. A
    // password field's is left nowhere: the user speaks it again.
    Outcome outcome = Outcome::of(Outcome::Kind::TerminalPasteRefused);
    if (m_secret) {
        reportNotLanded(InsertionFailure{false, false});
        trace(InsertionPath::TerminalPasteRefused, role);
        return outcome;
    }
    switch (writePlainProtected(text)) {
    case FallbackCopy::Written: {
        const bool replaced = saved && saved->kind == ClipboardSnapshot::Kind::PlainText;
        reportNotLanded(InsertionFailure{true, replaced, adviseTerminalPaste(m_terminal, text, /*secret=*/false)});
        break;
    }
    case FallbackCopy::Protected: // reported already
        outcome.clipboardProtected = true;
        break;
    case FallbackCopy::Failed:
        outcome.clipboardWriteFailed = true;
        reportNotLanded(InsertionFailure{false, false});
        break;
    }
    trace(InsertionPath::TerminalPasteRefused, role);
    return outcome;
}

// --- The decision ---

std::optional<QString> TextInserter::pasteKeyInFront(const QString& text)
{
    return adviseTerminalPaste(terminalInFront(m_services.workspace->frontmostApplication(), std::nullopt), text,
                               /*secret=*/false);
}

TextInserter::Outcome TextInserter::copyOnly(const QString& text, Secrecy secrecy)
{
    m_handOver.reset();
    const auto front = m_services.workspace->frontmostApplication();
    const bool secret = secrecy == Secrecy::Secret;
    Outcome outcome = Outcome::of(Outcome::Kind::LeftInClipboard);
    if (!m_services.pasteboard->writeText(text, secret ? cb::concealedMarkers() : QList<Pasteboard::Marker>{})) {
        DiagnosticLog::write(QStringLiteral("挿入: クリップボードに書き込めませんでした（@コピー）"));
        outcome.clipboardWriteFailed = true;
    } else {
        outcome.pasteKey = adviseTerminalPaste(terminalInFront(front, std::nullopt), text, secret);
    }
    trace(InsertionPath::CopyOnly, std::nullopt, front);
    return outcome;
}

TextInserter::Outcome TextInserter::insert(const QString& text,
                                           const std::optional<UnverifiedPastePermission>& unverifiedPaste,
                                           Secrecy secrecy)
{
    auto& pasteboard = *m_services.pasteboard;
    ++m_insertGeneration;
    const auto generation = m_insertGeneration;
    m_handOver.reset();
    m_secret = secrecy == Secrecy::Secret;

    const Reading reading = takeReading();
    m_front = reading.front;
    m_terminal = terminalInFront(m_front, reading.trusted ? reading.target.role : std::nullopt);
    if (!reading.trusted) {
        const Outcome outcome = leaveForTheUser(Outcome::Kind::NoPermission, text);
        trace(InsertionPath::NoPermission, std::nullopt);
        return outcome;
    }

    const FocusedTarget& target = reading.target;

    switch (target.kind) {
    case InsertTarget::TextField: {
        const auto saved = carriedOrFreshSnapshot();
        const bool written = saved && writeTransportOrLog(text);
        if (written) {
            const auto before = reading.mark;
            const auto count = pasteboard.changeCount();
            m_lastTransportChangeCount = count;
            m_carriedTransportOriginal = saved;
            pasteOnceTaken(
                [this, snapshot = *saved, count, element = target.element, before, text,
                 generation](std::shared_ptr<HandOver> handOver) {
                    scheduleRestoreIfPasteLanded(snapshot, count, element, before, text, generation,
                                                 std::move(handOver));
                },
                leaveUnpasted(*saved, count, text, generation));
            trace(InsertionPath::TextFieldPasted, target.role);
            return Outcome::of(Outcome::Kind::Pasted);
        }
        if (target.rescued) {
            const Outcome outcome = leaveForTheUser(Outcome::Kind::LeftInClipboard, text);
            trace(InsertionPath::NoTargetAfterRescue, target.role);
            return outcome;
        }
        if (!saved)
            traceBorrowBlocked();
        const auto before = reading.mark;
        typeText(text);
        scheduleNoticeIfTypingDidNotLand(target.element, before, generation);
        trace(InsertionPath::TextFieldTypedUnborrowed, target.role);
        return Outcome::of(Outcome::Kind::Typed);
    }

    case InsertTarget::Canvas: {
        if (target.role == AccessibleRole::Terminal || (reading.front && reading.front->terminal))
            return insertIntoTerminal(text, target, /*seen=*/true, generation);
        const std::optional<ClipboardSnapshot> saved = carriedOrFreshSnapshot();
        if (!saved) {
            traceBorrowBlocked();
            const bool heldVisible = cb::clipboardHoldsVisibleContent(pasteboard);
            const auto before = reading.mark;
            typeText(text);
            const bool markHoldsSomething = before
                && (before->characters.value_or(0) != 0 || before->caret.value_or(0) != 0
                    || before->selection.value_or(0) != 0);
            if (markHoldsSomething)
                scheduleNoticeIfTypingDidNotLand(target.element, before, generation);
            trace(InsertionPath::CanvasTypedNoCopy, target.role);
            return Outcome::typedWithoutClipboardCopy(heldVisible);
        }
        if (!writeTransportOrLog(text)) {
            typeText(text);
            trace(InsertionPath::CanvasTypedNoCopy, target.role);
            return Outcome::typedWithoutClipboardCopy(cb::clipboardHoldsVisibleContent(pasteboard));
        }
        const auto count = pasteboard.changeCount();
        m_lastAutoCopyChangeCount = count;
        m_carriedAutoCopyOriginal = saved;
        typeText(text);
        after(kAutoCopyLifetime, [this, snapshot = *saved, count] {
            cb::restoreClipboard(*m_services.pasteboard, snapshot, count);
        });
        trace(InsertionPath::CanvasTypedWithCopy, target.role);
        return Outcome::of(Outcome::Kind::Typed);
    }

    case InsertTarget::SecureField: {
        const auto current = pasteboard.changeCount();
        const bool reuse = m_lastSecureFieldChangeCount && *m_lastSecureFieldChangeCount == current;
        const auto fresh = carriedOrFreshSnapshot();
        // Over an image or files too: nothing else gets the text into the
        // field, and nothing may report it as lost. The outcome says what the
        // copy displaced, and the clipboard is emptied after the minute.
        const auto snapshot = reuse ? m_carriedSecureFieldSnapshot : fresh;
        if (!cb::writeConcealed(pasteboard, text)) {
            DiagnosticLog::write(QStringLiteral("挿入: クリップボードに書き込めませんでした（パスワード欄）"));
            trace(InsertionPath::SecureField, std::nullopt);
            Outcome outcome = Outcome::secureField(false);
            outcome.clipboardProtected = true;
            return outcome;
        }
        const auto count = pasteboard.changeCount();
        m_lastSecureFieldChangeCount = count;
        m_carriedSecureFieldSnapshot = snapshot;
        after(kSecureCopyLifetime, [this, give = snapshot.value_or(ClipboardSnapshot::empty()), count] {
            cb::restoreClipboard(*m_services.pasteboard, give, count);
        });
        trace(InsertionPath::SecureField, std::nullopt);
        return Outcome::secureField(!snapshot.has_value());
    }

    case InsertTarget::None:
        break;
    }

    // No usable target.
    const auto& front = reading.front;
    // A terminal the accessibility bus cannot see (xterm, Alacritty, kitty…)
    // is known by its window's class: it gets the text as one the bus sees
    // does, never a Ctrl+V, which it would take as a character.
    const bool unseen = target.focusUnreadable || (!target.element && target.role == AccessibleRole::Terminal);
    if (unseen && front && front->terminal)
        return insertIntoTerminal(text, target, /*seen=*/false, generation);
    // A focus left behind in another program tells nothing of who has the keys.
    const auto focusedPid = unverifiedPaste && !target.focusLeftBehind
        ? m_services.accessibility->focusedApplicationPid()
        : std::nullopt;
    const double elapsed = reading.analysisSeconds;
    const bool attempt = unverifiedPaste && target.focusUnreadable && elapsed < 0.4 && front && front->appId
        && unverifiedPaste->allowedAppIds.contains(*front->appId)
        && front->pid == unverifiedPaste->recordingStartPid && (!focusedPid || *focusedPid == front->pid);
    if (attempt) {
        const std::optional<ClipboardSnapshot> saved = carriedOrFreshSnapshot();
        if (saved && writeTransportOrLog(text)) {
            const auto count = pasteboard.changeCount();
            m_lastAutoCopyChangeCount = count;
            m_carriedAutoCopyOriginal = saved;
            pasteOnceTaken(
                [this, snapshot = *saved, count, text, generation](std::shared_ptr<HandOver> handOver) {
                    giveBackUnlessUnread(std::move(handOver), snapshot, count, text, generation);
                },
                leaveUnpasted(*saved, count, text, generation));
            trace(InsertionPath::UnverifiedPasteRestored, target.role);
            return Outcome::of(Outcome::Kind::PastedWithoutConfirmation);
        }
        // A borrowed clipboard that did not take our copy falls through to
        // the no-target outcome: a paste would insert what it holds.
        if (!saved) {
            traceBorrowBlocked();
            // Anything that could not be given back is kept, not only pictures.
            if (cb::clipboardHoldsVisibleContent(pasteboard)
                || (!clipboardIsOurOwnCopy() && cb::holdsUnrestorableContent(pasteboard.types()))) {
                trace(InsertionPath::UnverifiedPasteHeldVisible, target.role);
                return Outcome::of(Outcome::Kind::HeldVisibleClipboardWithoutPasting);
            }
            if (writeTransportOrLog(text)) {
                const auto count = pasteboard.changeCount();
                m_lastAutoCopyChangeCount = count;
                m_carriedAutoCopyOriginal = ClipboardSnapshot::empty();
                // Given back empty: nothing readable was there before.
                pasteOnceTaken(
                    [this, count, text, generation](std::shared_ptr<HandOver> handOver) {
                        giveBackUnlessUnread(std::move(handOver), ClipboardSnapshot::empty(), count, text,
                                             generation);
                    },
                    leaveUnpasted(ClipboardSnapshot::empty(), count, text, generation));
                trace(InsertionPath::UnverifiedPasteLeftCopy, target.role);
                return Outcome::of(Outcome::Kind::PastedWithoutConfirmation);
            }
        }
    }

    const Outcome outcome = leaveForTheUser(Outcome::Kind::LeftInClipboard, text);
    trace(InsertionPath::NoTarget, target.role);
    return outcome;
}

bool TextInserter::writeTransportOrLog(const QString& text)
{
    if (cb::writeTransport(*m_services.pasteboard, text))
        return true;
    DiagnosticLog::write(QStringLiteral("挿入: クリップボードに書き込めませんでした（貼り付けずに続けます）"));
    return false;
}

} // namespace veskaro
