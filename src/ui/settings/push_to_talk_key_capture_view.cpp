// SPDX-License-Identifier: MIT
#include "ui/settings/push_to_talk_key_capture_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/kit/clock.h"
#include "ui/common/appearance_follower.h"
#include "ui/common/default_button_keys.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {

namespace {

// Runs the window in which a key is registered by pressing it. Showing or activating the window
// pauses push-to-talk and puts an event filter on the whole application; hiding or deactivating it
// takes the filter off and resumes. Key events go through eventFilter(), which judges each one
// once, to handleKeyEvent(), which gives a hint or registers the key. m_registered ties the rest
// together: it stops further keys from registering and decides the message colour and the button
// text in refresh().
const QString kPrompt = QStringLiteral("使いたいキーを、いま押してください…");
const QString kCharacterKeyHint = QStringLiteral("Super・Alt・Ctrl・Shift などの“単独で押せるキー”を押してください");
const QString kUnsupportedHint = QStringLiteral("そのキーは長押し録音に使えません。Super・Alt・Ctrl・Shift を押してください");

// Picks the keys that are looked up as candidates, lock keys included. Passing this test does not
// make a key usable; m_capture.keyForNativeKey() decides that.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

} // namespace

const QString PushToTalkKeyCaptureView::kWindowId = QStringLiteral("ptt-key-capture");

// Only builds the window; capture starts in showEvent(). Qt::Window keeps it a top-level window
// even when it has a parent.
PushToTalkKeyCaptureView::PushToTalkKeyCaptureView(PushToTalkKeyCapture capture, Clock& clock,
                                                   PushToTalkKey currentKey,
                                                   std::function<void(PushToTalkKey)> setKey, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_capture(capture)
    , m_clock(clock)
    , m_currentKey(currentKey)
    , m_setKey(std::move(setKey))
{
    setObjectName(kWindowId);
    setWindowTitle(QStringLiteral("Push-to-Talkキーの登録"));
    setFixedWidth(400);
    setFont(VeskaroFont::body());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(28, 28, 28, 28);

    auto* title = new QLabel(QStringLiteral("Push-to-Talk キーの登録"), this);
    title->setFont(VeskaroFont::documentTitle());
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* explanation = new QLabel(
        QStringLiteral("長押しで録音するキーを、いま押してください。\n"
                       "Super・Alt・Ctrl・Shift など「単独で押せるキー」が使えます。\n"
                       "キーボードのキーを入れ替えていても、押したキーがそのまま登録されます。"),
        this);
    explanation->setFont(VeskaroFont::secondary());
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_messageBox = new QWidget(this);
    // The style sheet below selects by this name, so its background and rounded corners do not
    // spread to the label inside.
    m_messageBox->setObjectName(QStringLiteral("messageBox"));
    m_messageBox->setFixedHeight(66);
    m_messageBox->setAttribute(Qt::WA_StyledBackground);
    auto* boxLayout = new QHBoxLayout(m_messageBox);
    boxLayout->setContentsMargins(14, 0, 14, 0);
    m_message = new QLabel(kPrompt, m_messageBox);
    m_message->setFont(VeskaroFont::documentHeading());
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    boxLayout->addWidget(m_message);
    layout->addWidget(m_messageBox);
    // The colour is written into the style sheet as a fixed name, so the sheet has to be set again
    // when the appearance changes.
    AppearanceFollower::follow(m_messageBox, [this](Appearance) {
        m_messageBox->setStyleSheet(QStringLiteral("#messageBox { background: %1; border-radius: 10px; }")
                                        .arg(palette().color(QPalette::Base).name()));
    });

    m_current = new QLabel(this);
    m_current->setFont(VeskaroFont::secondary());
    m_current->setAlignment(Qt::AlignCenter);
    WindowText::setColour(m_current, TextColour::Secondary);
    layout->addWidget(m_current);

    m_warning = new QLabel(this);
    m_warning->setFont(VeskaroFont::secondary());
    m_warning->setAlignment(Qt::AlignCenter);
    m_warning->setWordWrap(true);
    WindowText::setColour(m_warning, TextColour::Warning);
    layout->addWidget(m_warning);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    // One button: "キャンセル" until a key is registered, "完了" after. A second
    // "閉じる" beside it did the same and only asked which one to press.
    m_doneButton = new QPushButton(this);
    m_doneButton->setDefault(true);
    m_doneButton->setAutoDefault(true);
    DefaultButtonKeys::install(*this, *m_doneButton);
    // Closing hides the window, and hideEvent() then ends the capture and resumes push-to-talk.
    connect(m_doneButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_doneButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    refresh();
}

PushToTalkKeyCaptureView::~PushToTalkKeyCaptureView()
{
    stopCapture();
}

void PushToTalkKeyCaptureView::setCurrentKey(PushToTalkKey key)
{
    m_currentKey = key;
    refresh();
}

QString PushToTalkKeyCaptureView::message() const
{
    return m_message->text();
}

// Goes through refresh() because a new text can wrap to a different number of lines and so change
// the height the window needs.
void PushToTalkKeyCaptureView::setMessage(const QString& text)
{
    m_message->setText(text);
    refresh();
}

void PushToTalkKeyCaptureView::refresh()
{
    if (m_registered)
        WindowText::setColour(m_message, TextColour::Success);
    else
        WindowText::clearColour(m_message);
    m_current->setText(QStringLiteral("現在のキー: ") + PushToTalkKeys::displayName(m_currentKey));
    // LeftAlt and RightAlt show the warning and other keys hide it. The text is set either way,
    // but is seen only for these two.
    const bool altKey = m_currentKey == PushToTalkKey::LeftAlt || m_currentKey == PushToTalkKey::RightAlt;
    m_warning->setVisible(altKey);
    m_warning->setText(QStringLiteral("⚠ ") + PushToTalkKeys::shortName(m_currentKey)
                       + QStringLiteral("（Alt）は、単独で押すとメニューバーへ移るアプリ（Firefox・LibreOffice など）で"
                                        "入力が不安定になることがあります。その場合は Ctrl や Shift のキーを選んでください。"));
    m_doneButton->setText(m_registered ? QStringLiteral("完了") : QStringLiteral("キャンセル"));
    // 400 wide; as high as the content (the warning line comes and goes).
    setFixedHeight(heightForWidth(400) > 0 ? heightForWidth(400) : sizeHint().height());
}

// MARK: - Capture

void PushToTalkKeyCaptureView::startCapture()
{
    // Runs even when the filter is already in place: the first showing calls this from showEvent()
    // and activation can call it again. Pausing must therefore bear being repeated.
    m_capture.pausePushToTalk();
    if (!m_capturing) {
        qApp->installEventFilter(this);
        m_capturing = true;
    }
}

// Does nothing when no capture is running. It leaves push-to-talk paused, so the callers that need
// it back call resumePushToTalk() themselves.
void PushToTalkKeyCaptureView::stopCapture()
{
    if (m_capturing) {
        qApp->removeEventFilter(this);
        m_capturing = false;
    }
}

void PushToTalkKeyCaptureView::resumePushToTalk()
{
    m_capture.resumePushToTalk();
}

bool PushToTalkKeyCaptureView::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event passes the application's filter once per widget it is
    // offered to while it propagates; it is judged on its first pass only.
    auto* key = static_cast<QKeyEvent*>(event);
    // The address alone could match a later event built in the same place, so type, timestamp and
    // key are compared too. The pointer is never followed.
    const Seen seen{key, key->type(), key->timestamp(), key->key()};
    // Repeats the first verdict, so an event is swallowed or let through alike for every widget. A
    // letter offered to the button and then to the window sets its hint once.
    if (m_lastSeen && *m_lastSeen == seen)
        return m_lastSwallowed;
    m_lastSeen = seen;
    m_lastSwallowed = handleKeyEvent(*key);
    return m_lastSwallowed;
}

bool PushToTalkKeyCaptureView::handleKeyEvent(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!isModifierKey(event.key())) {
        // Holding a letter down gives the hint once, as repeats are skipped. Return, Enter and
        // Escape give none, since they serve to operate the window.
        if (press && !event.isAutoRepeat() && event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter
            && event.key() != Qt::Key_Escape)
            setMessage(kCharacterKeyHint);
        return false; // Return still reaches the default button; no key-down is swallowed
    }
    // The first registered key stands: until the window is shown again, further modifiers, and the
    // release of the key itself, are swallowed without effect.
    if (m_registered)
        return true;
    // Qt reports both Alt keys as Key_Alt, while PushToTalkKey separates LeftAlt from RightAlt, so
    // the native code is looked up instead.
    const auto key = m_capture.keyForNativeKey(event.nativeVirtualKey());
    if (!key) {
        if (press)
            setMessage(kUnsupportedHint);
        return true;
    }
    if (!press)
        return true; // a release registers nothing
    // Both members are set before setMessage(), whose refresh() reads them for the colour, the
    // button text and the current key line.
    m_registered = true;
    m_currentKey = *key;
    // Calling an empty std::function would throw, so a window without a callback just shows the
    // result.
    if (m_setKey)
        m_setKey(*key);
    setMessage(QStringLiteral("登録しました：") + PushToTalkKeys::displayName(*key));
    // Leaves the success message readable for a second. The handle is kept so that showEvent() and
    // hideEvent() can drop it.
    m_dismiss = m_clock.schedule(std::chrono::milliseconds(1000), [this] { close(); });
    return true;
}

// MARK: - Window reactions

bool PushToTalkKeyCaptureView::event(QEvent* event)
{
    // The first capture is left to showEvent(); this branch restarts it when the user comes back
    // from another window.
    if (event->type() == QEvent::WindowActivate && m_shownOnce && isVisible()) {
        startCapture();
    } else if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        // Only for a window still on screen; when it is hidden, hideEvent() does the same work.
        stopCapture();
        resumePushToTalk();
    }
    return QWidget::event(event);
}

void PushToTalkKeyCaptureView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The same window can be shown again after a registration. The flag is cleared before
    // setMessage(), or the prompt would appear in the success colour with the button still saying
    // "完了".
    m_registered = false;
    m_dismiss.reset();
    setMessage(kPrompt);
    startCapture();
    m_shownOnce = true;
}

void PushToTalkKeyCaptureView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_dismiss.reset();
    stopCapture();
    resumePushToTalk();
}

} // namespace veskaro
