// SPDX-License-Identifier: MIT
#include "ui/editors/correction_learner_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/controller/cached_key_presence.h"
#include "ui/common/default_button_keys.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {

namespace {

using Phase = CorrectionLearnerModel::Phase;

// Lets the user correct the last dictation and register the misheard words found in the
// correction. The model holds the text, the candidates and the phase; the window keeps five
// screens in a stack and redraws from the model each time it reports a change. Input goes to the
// model, its changed signal leads to showPhase(), and that picks the screen and fills it. While it
// fills, m_filling keeps the widgets' own signals from being taken for the user's input. Each
// opening that is not a restore begins anew on the latest dictation.
QVBoxLayout* screenColumn(QWidget* screen)
{
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

QLabel* bodySecondary(const QString& text, QWidget* parent)
{
    QLabel* label = WindowText::label(text, VeskaroFont::body(), parent);
    label->setWordWrap(true);
    WindowText::setSecondaryColour(label);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    return WindowText::label(text, VeskaroFont::heading(), parent);
}

// The bar and its caption share one box, so showPhase() shows or hides both with a single call.
QWidget* busyIndicator(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* bar = new QProgressBar(box);
    bar->setRange(0, 0); // turning, no amount
    bar->setTextVisible(false);
    bar->setFixedSize(48, 12);
    row->addWidget(bar);
    row->addWidget(WindowText::secondary(QStringLiteral("誤認識ペアを抽出中…"), box));
    return box;
}

// Which of these two notices is shown follows cloudAllowed(), through refreshNotice().
const QString kCloudNotice = QStringLiteral(
    "この抽出では、原文と修正後のテキストを Claude（Anthropic）へ送ります。端末内だけで行うにはプライバシーモードをONにしてください。");
const QString kLocalNotice = QStringLiteral("この抽出は端末内だけで行い、テキストをクラウドに送信しません。");
const QString kCopyTitle = QStringLiteral("修正後のテキストをコピー");

} // namespace

CorrectionLearnerWindow::CorrectionLearnerWindow(std::unique_ptr<CorrectionLearnerModel> model,
                                                 CorrectionLearnerInputs inputs, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_inputs(std::move(inputs))
{
    setWindowTitle(QStringLiteral("入力を修正して学習"));
    setFont(VeskaroFont::body());
    setMinimumSize(580, 400);
    resize(620, 440);

    m_claudeKey = makeClaudeKeyPresence(m_inputs.keyRing, m_inputs.claudeKeyStored, this);
    // A key stored or removed while the window is open can change where the text would go, so the
    // notice is worked out again.
    connect(m_claudeKey, &CachedKeyPresence::changed, this, &CorrectionLearnerWindow::refreshNotice);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    m_stack = new QStackedWidget(this);
    // The order of these calls must match the values of Screen: showPhase() casts a Screen to the
    // stack's index. A new screen needs the same place in both.
    m_stack->addWidget(makeEditingEmpty());
    m_stack->addWidget(makeEditing());
    m_stack->addWidget(makeChoosing());
    m_stack->addWidget(makeChoosingEmpty());
    m_stack->addWidget(makeDone());
    column->addWidget(m_stack);
    // Return presses the default button of the screen on show (the others'
    // are hidden with their screens); the editor keeps its own Return for
    // line breaks.
    for (QPushButton* button : {m_extract, m_register, m_close})
        DefaultButtonKeys::install(*this, *button);

    connect(m_model.get(), &CorrectionLearnerModel::changed, this, &CorrectionLearnerWindow::showPhase);
    // Comes last, since it touches widgets that the make functions above create.
    showPhase();
}

CorrectionLearnerWindow::~CorrectionLearnerWindow() = default;

QWidget* CorrectionLearnerWindow::makeEditingEmpty()
{
    auto* screen = new QWidget(this);
    auto* column = screenColumn(screen);
    column->addWidget(heading(QStringLiteral("まだ音声入力がありません。"), screen));
    column->addWidget(bodySecondary(QStringLiteral("音声入力をしてから、もう一度このウィンドウを開いてください。"), screen));
    column->addStretch();
    return screen;
}

QWidget* CorrectionLearnerWindow::makeEditing()
{
    auto* screen = new QWidget(this);
    auto* column = screenColumn(screen);
    column->addWidget(WindowText::secondary(
        QStringLiteral("誤認識された部分を正しく直してから「学習候補を抽出」を押してください。"), screen, true));
    // Empty until showPhase() enters the editing screen and refreshNotice() writes the text.
    m_notice = WindowText::secondary(QString(), screen, true);
    column->addWidget(m_notice);

    m_editor = new QPlainTextEdit(screen);
    m_editor->setObjectName(QStringLiteral("correctedText"));
    m_editor->setFont(VeskaroFont::body());
    m_editor->setMinimumHeight(160);
    m_editor->setStyleSheet(QStringLiteral(
        "QPlainTextEdit#correctedText { border: 1px solid palette(midlight); border-radius: 6px; padding: 2px; }"));
    column->addWidget(m_editor, 1);

    auto* row = new QHBoxLayout;
    m_copyEditing = new QPushButton(kCopyTitle, screen);
    m_progress = busyIndicator(screen);
    m_extract = new QPushButton(QStringLiteral("学習候補を抽出"), screen);
    row->addWidget(m_copyEditing);
    row->addStretch();
    row->addWidget(m_progress);
    row->addWidget(m_extract);
    column->addLayout(row);

    // setPlainText() in showPhase() emits textChanged as typing does. Without the check, text that
    // came from the model would be written straight back to it.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_model->setCorrectedText(m_editor->toPlainText());
    });
    connect(m_copyEditing, &QPushButton::clicked, this, &CorrectionLearnerWindow::copyCorrectedText);
    // The permission is worked out at the click, not when the screen was built, so a changed
    // setting or key counts. The phase check keeps a second extraction from starting over a
    // running one, besides the button being disabled.
    connect(m_extract, &QPushButton::clicked, this, [this] {
        if (m_model->phase() != Phase::Extracting)
            m_model->extract(cloudAllowed());
    });
    return screen;
}

QWidget* CorrectionLearnerWindow::makeChoosing()
{
    auto* screen = new QWidget(this);
    auto* column = screenColumn(screen);
    column->addWidget(WindowText::secondary(
        QStringLiteral("チェックした誤認識ペアを辞書に登録します。登録後は必ず自動で置換されます。"), screen, true));
    m_list = new QListWidget(screen);
    // Rows are chosen by their check boxes alone; a highlighted row beside a ticked one would look
    // like a second kind of choice.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setSpacing(2);
    column->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    m_backChoosing = new QPushButton(QStringLiteral("戻る"), screen);
    m_register = new QPushButton(QStringLiteral("選んだペアを辞書に登録"), screen);
    row->addWidget(m_backChoosing);
    row->addStretch();
    row->addWidget(m_register);
    column->addLayout(row);

    // itemChanged also fires when fillCandidates() sets the check states, hence the same guard as
    // for the editor. The row's stored id, not its position, names the candidate.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling)
            m_model->setSelected(item->data(Qt::UserRole).toUuid(), item->checkState() == Qt::Checked);
    });
    // The buttons only tell the model. The screen changes when the model's changed signal reaches
    // showPhase().
    connect(m_backChoosing, &QPushButton::clicked, m_model.get(), &CorrectionLearnerModel::back);
    connect(m_register, &QPushButton::clicked, m_model.get(), &CorrectionLearnerModel::registerSelected);
    return screen;
}

QWidget* CorrectionLearnerWindow::makeChoosingEmpty()
{
    auto* screen = new QWidget(this);
    auto* column = screenColumn(screen);
    column->addWidget(heading(QStringLiteral("学習できる誤認識ペアは見つかりませんでした。"), screen));
    // The text depends on the correction that was made, so showPhase() sets it each time this
    // screen is filled.
    m_noPairsExplanation = WindowText::secondary(QString(), screen, true);
    column->addWidget(m_noPairsExplanation);
    column->addStretch();
    auto* row = new QHBoxLayout;
    m_backEmpty = new QPushButton(QStringLiteral("戻る"), screen);
    row->addWidget(m_backEmpty);
    row->addStretch();
    column->addLayout(row);
    connect(m_backEmpty, &QPushButton::clicked, m_model.get(), &CorrectionLearnerModel::back);
    return screen;
}

QWidget* CorrectionLearnerWindow::makeDone()
{
    auto* screen = new QWidget(this);
    auto* column = screenColumn(screen);
    // Heading and message stay empty here; the outcome is known only once the model is done.
    m_doneHeading = heading(QString(), screen);
    column->addWidget(m_doneHeading);
    m_doneMessage = bodySecondary(QString(), screen);
    m_doneMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_doneMessage);
    column->addStretch();
    auto* row = new QHBoxLayout;
    m_copyDone = new QPushButton(kCopyTitle, screen);
    m_close = new QPushButton(QStringLiteral("閉じる"), screen);
    row->addWidget(m_copyDone);
    row->addStretch();
    row->addWidget(m_close);
    column->addLayout(row);
    connect(m_copyDone, &QPushButton::clicked, this, &CorrectionLearnerWindow::copyCorrectedText);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    return screen;
}

// Works out the screen from the phase and from whether there is anything to show. Choosing with no
// candidates gives ChoosingEmpty, with one or more Choosing. Extracting stays on the editing
// screen, where the progress bar shows.
CorrectionLearnerWindow::Screen CorrectionLearnerWindow::screen() const
{
    switch (m_model->phase()) {
    case Phase::Editing:
    case Phase::Extracting:
        return m_model->originalText().isEmpty() ? Screen::EditingEmpty : Screen::Editing;
    case Phase::Choosing:
        return m_model->candidates().isEmpty() ? Screen::ChoosingEmpty : Screen::Choosing;
    case Phase::Done:
        return Screen::Done;
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when a new phase has no case.
    return Screen::Editing;
}

// True only when on-device mode is off, consent is given and a key is present. An unset
// fullyOnDevice function counts as off, and an unset anthropicConsented function as consent. With
// on-device mode on, the answer is no whatever the other two say.
bool CorrectionLearnerWindow::cloudAllowed() const
{
    const bool onDeviceOnly = m_inputs.fullyOnDevice && m_inputs.fullyOnDevice();
    const bool consented = !m_inputs.anthropicConsented || m_inputs.anthropicConsented();
    return !onDeviceOnly && consented && m_claudeKey->isPresent();
}

// Asks the same question as the extract button does at its click, so the notice and the extraction
// agree. Any new condition belongs in cloudAllowed(), not here.
void CorrectionLearnerWindow::refreshNotice()
{
    m_notice->setText(cloudAllowed() ? kCloudNotice : kLocalNotice);
}

// Brings the whole window in line with the model. It runs on each changed signal, also for changes
// the user is making in this window, so it must not disturb the cursor, the focus or the rows when
// the screen stays the same.
void CorrectionLearnerWindow::showPhase()
{
    const Screen current = screen();
    // Must be read before the index is set; afterwards the two would always be equal and no screen
    // would take the focus.
    const bool entering = m_stack->currentIndex() != int(current);
    m_stack->setCurrentIndex(int(current));
    // A screen coming in takes the focus on the control its Return belongs
    // to; the stack alone would give it back to the button last clicked on
    // that screen (「戻る」 on the pairs), and Return would press that.
    if (entering) {
        switch (current) {
        case Screen::EditingEmpty: break;
        case Screen::Editing: m_editor->setFocus(Qt::OtherFocusReason); break;
        case Screen::Choosing: m_list->setFocus(Qt::OtherFocusReason); break;
        case Screen::ChoosingEmpty: m_backEmpty->setFocus(Qt::OtherFocusReason); break;
        case Screen::Done: m_close->setFocus(Qt::OtherFocusReason); break;
        }
    }
    // Covers all the filling below, since the widgets emit their change signals during the calls
    // that set them.
    m_filling = true;
    switch (current) {
    case Screen::EditingEmpty:
        break;
    case Screen::Editing: {
        refreshNotice();
        // Typing comes back here by way of the model. Then both texts are equal and the editor is
        // left alone; setting the text again would put the cursor at the start and drop the undo
        // history.
        if (m_editor->toPlainText() != m_model->correctedText())
            m_editor->setPlainText(m_model->correctedText());
        const bool extracting = m_model->phase() == Phase::Extracting;
        m_progress->setVisible(extracting);
        // Needs a real change and no extraction under way: an unchanged text leaves nothing to
        // learn from.
        m_extract->setEnabled(m_model->hasChanges() && !extracting);
        break;
    }
    case Screen::Choosing:
        // Relies on m_filling being set, as it ticks the boxes itself.
        fillCandidates();
        m_register->setEnabled(m_model->anySelected());
        break;
    case Screen::ChoosingEmpty:
        m_noPairsExplanation->setText(
            m_model->keptOriginalWording()
                ? QStringLiteral("直した文に、元の言葉がそのまま残っています。間違った言葉を直すときは、消してから正しい言葉を入れてください（例：「ヴェスカロ」を消して「Veskaro」と入れる）。")
                : QStringLiteral("言い回しや句読点だけの修正はペアになりません。単語の誤認識を直した場合に学習できます。"));
        break;
    case Screen::Done: {
        // Without an outcome the screen shows the success heading and an empty message.
        const auto& outcome = m_model->outcome();
        const bool failed = outcome && outcome->failed;
        m_doneHeading->setText(failed ? QStringLiteral("⚠ 登録できませんでした") : QStringLiteral("✓ 学習が完了しました"));
        // The same label serves every round, so the error colour of an earlier failure has to be
        // taken off again on success.
        if (failed)
            WindowText::setColour(m_doneHeading, TextColour::Error);
        else
            WindowText::clearColour(m_doneHeading);
        m_doneMessage->setText(outcome ? outcome->message : QString());
        break;
    }
    }
    // The cases above leave by break, not return, so that this line is reached. With the flag left
    // on, typing and ticking would no longer reach the model.
    m_filling = false;
}

// The rows follow the candidates; a check box only toggles its own row.
void CorrectionLearnerWindow::fillCandidates()
{
    // Rows are kept when their number and their ids, in order, match the candidates. Rows A, B
    // against candidates A, B stay as they are; against A, C the list is built anew. Keeping them
    // matters because a tick can lead back here while its item's signal is still running, and
    // clear() would delete that item. It also keeps the scroll position.
    const QList<CorrectionLearnerModel::Candidate>& candidates = m_model->candidates();
    bool same = m_list->count() == candidates.size();
    for (int i = 0; same && i < m_list->count(); ++i)
        same = m_list->item(i)->data(Qt::UserRole).toUuid() == candidates[i].id;
    if (!same) {
        m_list->clear();
        for (const auto& candidate : candidates) {
            auto* item = new QListWidgetItem(QStringLiteral("「") + candidate.wrong + QStringLiteral("」 → 「") +
                                             candidate.right + QStringLiteral("」"));
            // The id ties the row to its candidate; both the comparison above and the itemChanged
            // handler read it back.
            item->setData(Qt::UserRole, candidate.id);
            // Leaves out the selectable and editable flags: the pair's text can't be changed here.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            m_list->addItem(item);
        }
    }
    // Runs for kept and new rows alike. By now the list has as many rows as there are candidates,
    // so the index is valid for both.
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(candidates[i].selected ? Qt::Checked : Qt::Unchecked);
}

// Two screens have a copy button of their own. For any screen but Done this gives the editing
// screen's, even when that one is hidden.
QPushButton* CorrectionLearnerWindow::copyButton() const
{
    return screen() == Screen::Done ? m_copyDone : m_copyEditing;
}

// Likewise, any screen but ChoosingEmpty gives the button of the pairs screen, shown or not.
QPushButton* CorrectionLearnerWindow::backButton() const
{
    return screen() == Screen::ChoosingEmpty ? m_backEmpty : m_backChoosing;
}

// Serves both copy buttons. The text is taken from the model, which the editor updates on each
// change, so it is also right on the Done screen.
void CorrectionLearnerWindow::copyCorrectedText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_model->correctedText());
}

void CorrectionLearnerWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each opening starts over on the latest dictation; a restore from the
    // taskbar (a spontaneous show) keeps the work in progress.
    if (event->spontaneous())
        return;
    // An unset function and a missing dictation both become an empty string. screen() shows
    // EditingEmpty when the model's original text is empty.
    m_model->begin(m_inputs.lastInserted ? m_inputs.lastInserted().value_or(QString()) : QString());
}

// Esc, Ctrl+W and Ctrl+Q close every window of the program. Here they would
// also throw away a correction the user has typed, with no way back to it:
// while one holds text they are taken from the window's close and do
// nothing. Unchanged, or once registered, the window closes on them as any
// other does.
bool CorrectionLearnerWindow::event(QEvent* event)
{
    // Qt sends ShortcutOverride before it runs a shortcut; accepting it makes the key an ordinary
    // key press instead. The phase is checked besides hasChanges(), so that a finished correction
    // doesn't hold the window open.
    if (event->type() == QEvent::ShortcutOverride && m_model->phase() != CorrectionLearnerModel::Phase::Done &&
        m_model->hasChanges()) {
        const QKeyCombination pressed = static_cast<QKeyEvent*>(event)->keyCombination();
        for (const QKeyCombination closing : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W),
                                              QKeyCombination(Qt::ControlModifier, Qt::Key_Q)}) {
            // Compares the key together with its modifiers: Ctrl+W is held back, Ctrl+Shift+W goes
            // on to the base class.
            if (pressed == closing) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::event(event);
}

// Makes the window without a parent, so its lifetime is the caller's to settle. The model and the
// inputs move from the setup into the window.
CorrectionLearnerWindow* makeCorrectionLearnerWindow(Clock& clock, AppController& controller, UserDefaults& defaults,
                                                     QNetworkAccessManager& network, const KeyRing& keyRing)
{
    CorrectionLearnerSetup setup = makeCorrectionLearnerSetup(clock, controller, defaults, network, keyRing);
    auto* window = new CorrectionLearnerWindow(std::move(setup.model), std::move(setup.inputs));
    // The window itself watches only the key, so the on-device switch is connected here. The
    // window is the receiver, and the connection ends with it.
    QObject::connect(&controller.settings(), &AppSettings::fullyOnDeviceChanged, window, &CorrectionLearnerWindow::refreshNotice);
    return window;
}

} // namespace veskaro
