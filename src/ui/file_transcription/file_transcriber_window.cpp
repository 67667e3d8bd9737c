// SPDX-License-Identifier: MIT
#include "ui/file_transcription/file_transcriber_window.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "app/file_transcription/file_transcription_flow.h"
#include "core/kit/clock.h"
#include "core/kit/text.h"
#include "core/platform/pasteboard.h"
#include "ui/common/default_button_keys.h"
#include "ui/common/dialog_placement.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {

namespace {

using Kind = FileTranscriptionState::Kind;
using namespace std::chrono_literals;

// Page numbers in m_pages. They hold only while the constructor adds the pages in this same order,
// because render() passes them straight to setCurrentIndex().
constexpr int kIdle = 0, kRunning = 1, kDone = 2, kSummarizing = 3, kSummarized = 4, kFailed = 5;

// Wrapping is on by default, and centred() reads that flag to decide how a label is placed. The
// character counts turn it off again so that they stay on one line beside the name.
QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    return l;
}

// The picture comes from the parent's style, so it follows the look in use where the page is
// built.
QLabel* symbol(QStyle::StandardPixmap which, int size, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(parent->style()->standardIcon(which).pixmap(size, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A column of fixed width in the middle of the page. Text that wraps takes
// the column's whole width and grows downwards: a wrapped label placed with
// an alignment gets only its one-line width, and its lines then run into
// the next widget or are cut.
constexpr int kColumnWidth = 440;

// Builds the layout of a whole page: a column of fixed width holds the children from top to
// bottom, and stretches on all four sides keep it in the middle. Wrapping children span the
// column, while the others keep their own width and are centred. The page must not have a layout
// yet, since this one is installed on it.
QWidget* centred(QWidget* page, int spacing, const QList<QWidget*>& children)
{
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("column"));
    column->setFixedWidth(kColumnWidth);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(spacing);
    for (QWidget* child : children) {
        // Null for anything but a label. Other widgets are judged by their layout instead, and one
        // without a layout, such as a button, counts as not wrapping.
        auto* text = qobject_cast<QLabel*>(child);
        // A group that holds wrapped text grows in height with it only when
        // it spans the column: centred, it keeps its first height and cuts.
        const bool wraps = text ? text->wordWrap() : child->layout() && child->layout()->hasHeightForWidth();
        if (wraps) {
            // Lifts any narrower limit the caller has set. The warning on the idle page comes in
            // with a maximum of 420, for example, and would otherwise stay short of the 440
            // column.
            child->setMaximumWidth(QWIDGETSIZE_MAX);
            child->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
            inner->addWidget(child);
        } else {
            inner->addWidget(child, 0, Qt::AlignHCenter);
        }
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QProgressBar* spinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0); // busy: no known end
    bar->setTextVisible(false);
    bar->setFixedWidth(220);
    return bar;
}

QPlainTextEdit* editor(QWidget* parent)
{
    auto* e = new QPlainTextEdit(parent);
    e->setFont(VeskaroFont::body());
    e->setObjectName(QStringLiteral("transcriptEditor"));
    e->setStyleSheet(QStringLiteral("QPlainTextEdit#transcriptEditor { padding: 6px; border-radius: 6px;"
                                    " border: 1px solid rgba(128,128,128,77); }"));
    return e;
}

} // namespace

// Connects the flow to six pages, one for each kind of state. The flow owns the progress of the
// work; this window keeps a copy of the last state in m_shown, which the button handlers and the
// clock display read. Buttons call the flow, and the pages change only when stateChanged brings
// render() back. The flow, the clock and the pasteboard are held by reference and must outlive the
// window.
FileTranscriberWindow::FileTranscriberWindow(FileTranscriptionFlow& flow, Clock& clock, Pasteboard& pasteboard,
                                             QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_clock(clock)
    , m_pasteboard(pasteboard)
{
    setWindowTitle(title);
    setObjectName(sceneId);
    setFont(VeskaroFont::body());
    setMinimumSize(520, 400);
    resize(640, 520);
    // Without this Qt delivers no drag or drop events to the window, and dragEnterEvent() and
    // dropEvent() would not run.
    setAcceptDrops(true);

    // The default question, kept in a callable member so that it can be replaced. It is true only
    // for the send button: the cancel button, Esc or closing the box leaves another button, or
    // none, as the clicked one. exec() runs a nested event loop, so the flow can change state
    // while the box is open.
    confirmSummarize = [this] {
        QMessageBox box(QMessageBox::Question, title, confirmText, QMessageBox::NoButton, this);
        auto* send = box.addButton(QStringLiteral("送信して作成"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        DialogPlacement::centre(box);
        box.exec();
        return box.clickedButton() == send;
    };

    // The builders create the labels, buttons and editors that render() writes to through member
    // pointers, so every page must exist before the signals are connected and render() runs.
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildIdle());
    m_pages->addWidget(buildRunning());
    m_pages->addWidget(buildDone());
    m_pages->addWidget(buildSummarizing());
    m_pages->addWidget(buildSummarized());
    m_pages->addWidget(buildFailed());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);

    connect(&m_flow, &FileTranscriptionFlow::stateChanged, this, &FileTranscriberWindow::render);
    connect(&m_flow, &FileTranscriptionFlow::settingsChanged, this, &FileTranscriberWindow::renderSettings);
    // Must follow the builders, which fill the two lists of labels that get coloured here.
    applyColors();
    // Shows the state the flow is in now. stateChanged tells only of later changes, so a window
    // made while work is running would otherwise start on the wrong page.
    render();
}

FileTranscriberWindow::~FileTranscriberWindow() = default;

// Minutes are not folded into hours, and seconds always have two digits: 65 seconds give 1:05 and
// 3725 seconds give 62:05. If the clock was set back and now lies before the start, the result is
// 0:00 rather than a negative time.
QString FileTranscriberWindow::elapsedText(const QDateTime& startedAt, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Replaces only the last extension: "talk.v2.m4a" with ".txt" gives "talk.v2.txt". A name without
// a dot is kept whole, and so is one whose only dot comes first, so ".m4a" gives ".m4a.txt" and
// not an empty base.
QString FileTranscriberWindow::suggestedName(const QString& fileName, const QString& suffix)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    return base + suffix;
}

QWidget* FileTranscriberWindow::buildIdle()
{
    auto* page = new QWidget(this);
    auto* icon = symbol(QStyle::SP_MediaVolume, 40, page);
    m_idleText = label(QStringLiteral("音声ファイル（m4a・wav・mp3 など）を文字起こしします"), VeskaroFont::body(), page);
    m_idleText->setAlignment(Qt::AlignCenter);
    // Joining this list, or m_warningLabels, is what gives a label its colour: applyColors() goes
    // through both once the pages are built.
    m_secondaryLabels << m_idleText;
    m_idleEngineWarning = label(QStringLiteral("※ クラウド認識を選択中です。長時間の音声はトークンを多く消費します（オンデバイスなら消費ゼロ・上級設定で切替）。"),
                                VeskaroFont::secondary(), page);
    m_idleEngineWarning->setAlignment(Qt::AlignCenter);
    m_idleEngineWarning->setMaximumWidth(420);
    m_warningLabels << m_idleEngineWarning;

    m_speakerBox = new QWidget(page);
    m_speakerBox->setMaximumWidth(420);
    auto* speakerLayout = new QVBoxLayout(m_speakerBox);
    speakerLayout->setContentsMargins(0, 0, 0, 0);
    speakerLayout->setSpacing(2);
    m_speakerCheck = new QCheckBox(QStringLiteral("話者を分ける（会議などで発言者ごとに書き分ける）"), m_speakerBox);
    m_speakerHint = label(QStringLiteral("オンデバイス認識では話者を分けられません（クラウド認識のみ）"), VeskaroFont::secondary(),
                          m_speakerBox);
    m_speakerHint->setAlignment(Qt::AlignCenter);
    m_secondaryLabels << m_speakerHint;
    speakerLayout->addWidget(m_speakerCheck, 0, Qt::AlignHCenter);
    speakerLayout->addWidget(m_speakerHint);
    connect(m_speakerCheck, &QCheckBox::toggled, this, [this](bool on) {
        // Writes only a real difference, so a box that is merely brought in line with the settings
        // does not send the same value back to the flow.
        if (on != m_flow.settings().separateSpeakers)
            m_flow.setSeparateSpeakers(on);
    });

    auto* choose = new QPushButton(QStringLiteral("ファイルを選ぶ…"), page);
    choose->setDefault(true);
    choose->setAutoDefault(true);
    DefaultButtonKeys::install(*this, *choose);
    connect(choose, &QPushButton::clicked, this, [this] { (void)m_flow.beginFileTranscription(); });
    return centred(page, 12, {icon, m_idleText, m_idleEngineWarning, m_speakerBox, choose});
}

QWidget* FileTranscriberWindow::buildRunning()
{
    auto* page = new QWidget(this);
    m_runningName = label(QString(), VeskaroFont::heading(), page);
    m_runningElapsed = label(QString(), VeskaroFont::body(), page);
    m_secondaryLabels << m_runningElapsed;
    m_runningNotice = label(QString(), VeskaroFont::secondary(), page);
    m_runningNotice->setMaximumWidth(460);
    // Keeps room for the notice even when there is none. render() empties the text here instead of
    // hiding the row, so a short notice that arrives during the work moves the rows around it
    // less.
    m_runningNotice->setMinimumHeight(40);
    m_runningNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warningLabels << m_runningNotice;
    auto* cancel = new QPushButton(QStringLiteral("中止"), page);
    connect(cancel, &QPushButton::clicked, this, [this] { m_flow.cancelFileTranscription(); });
    return centred(page, 14, {spinner(page), m_runningName, m_runningElapsed, m_runningNotice, cancel});
}

// Does not use centred(): the editor takes all spare height and the full width of the window, with
// the header above and the buttons below it.
QWidget* FileTranscriberWindow::buildDone()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    m_doneName = label(QString(), VeskaroFont::heading(), page);
    m_doneCount = label(QString(), VeskaroFont::secondary(), page);
    m_doneCount->setWordWrap(false);
    m_secondaryLabels << m_doneCount;
    header->addWidget(m_doneName, 1);
    header->addWidget(m_doneCount);
    layout->addLayout(header);
    m_doneNotice = label(QString(), VeskaroFont::secondary(), page);
    m_doneNotice->setMaximumWidth(460);
    m_doneNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warningLabels << m_doneNotice;
    layout->addWidget(m_doneNotice);
    m_transcriptEditor = editor(page);
    layout->addWidget(m_transcriptEditor, 1);
    // Counts on each change of the text, so the number follows both the user's typing and a refill
    // by render().
    connect(m_transcriptEditor, &QPlainTextEdit::textChanged, this, [this] {
        m_doneCount->setText(QString::number(text::characterCount(m_transcriptEditor->toPlainText())) + QStringLiteral(" 文字"));
    });

    auto* buttons = new QHBoxLayout;
    m_doneCopy = new QPushButton(page);
    // Reads the editor at the moment of the click, as saving and summarizing do, so the user's
    // corrections go along and not just the text the flow delivered.
    connect(m_doneCopy, &QPushButton::clicked, this, [this] { copy(m_transcriptEditor->toPlainText()); });
    auto* save = new QPushButton(QStringLiteral("テキストで保存…"), page);
    connect(save, &QPushButton::clicked, this, [this] {
        (void)m_flow.saveText(m_transcriptEditor->toPlainText(), suggestedName(m_shown.fileName, QStringLiteral(".txt")));
    });
    m_summarize = new QPushButton(QStringLiteral("議事録にまとめる"), page);
    // The name and the text are taken before the question is asked. While the box is open, a
    // change of state may replace m_shown and refill the editor; what is sent is still what stood
    // there at the click. No question is asked when the settings already let dictation send text.
    // Without a confirmSummarize callable the answer counts as no, and nothing is sent.
    connect(m_summarize, &QPushButton::clicked, this, [this] {
        const QString fileName = m_shown.fileName;
        const QString edited = m_transcriptEditor->toPlainText();
        if (m_flow.settings().dictationSendsText || (confirmSummarize && confirmSummarize()))
            m_flow.summarizeTranscript(fileName, edited);
    });
    auto* another = new QPushButton(QStringLiteral("別のファイルを文字起こし…"), page);
    connect(another, &QPushButton::clicked, this, [this] { (void)m_flow.beginFileTranscription(); });
    buttons->addWidget(m_doneCopy);
    buttons->addWidget(save);
    buttons->addWidget(m_summarize);
    buttons->addStretch(1);
    buttons->addWidget(another);
    layout->addLayout(buttons);
    // A greyed button alone does not say why: the reason stands under it.
    m_summarizeUnavailable = label(QString(), VeskaroFont::secondary(), page);
    m_secondaryLabels << m_summarizeUnavailable;
    layout->addWidget(m_summarizeUnavailable);
    return page;
}

QWidget* FileTranscriberWindow::buildSummarizing()
{
    auto* page = new QWidget(this);
    m_summarizingName = label(QString(), VeskaroFont::heading(), page);
    m_summarizingElapsed = label(QString(), VeskaroFont::body(), page);
    m_secondaryLabels << m_summarizingElapsed;
    auto* cancel = new QPushButton(QStringLiteral("中止"), page);
    // Stopping goes back to the transcript carried by the shown state. The flow gets the name and
    // the text handed to it and is expected to announce the next state, which then changes the
    // page.
    connect(cancel, &QPushButton::clicked, this,
            [this] { m_flow.returnToTranscript(m_shown.fileName, m_shown.transcript); });
    return centred(page, 14, {spinner(page), m_summarizingName, m_summarizingElapsed, cancel});
}

// Built like the page for the finished transcript, but with its own editor and count, so the
// summary and the transcript never share a text field.
QWidget* FileTranscriberWindow::buildSummarized()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    m_summarizedName = label(QString(), VeskaroFont::heading(), page);
    m_summarizedCount = label(QString(), VeskaroFont::secondary(), page);
    m_summarizedCount->setWordWrap(false);
    m_secondaryLabels << m_summarizedCount;
    header->addWidget(m_summarizedName, 1);
    header->addWidget(m_summarizedCount);
    layout->addLayout(header);
    m_summaryEditor = editor(page);
    layout->addWidget(m_summaryEditor, 1);
    connect(m_summaryEditor, &QPlainTextEdit::textChanged, this, [this] {
        m_summarizedCount->setText(QString::number(text::characterCount(m_summaryEditor->toPlainText())) + QStringLiteral(" 文字"));
    });
    auto* buttons = new QHBoxLayout;
    m_summaryCopy = new QPushButton(page);
    connect(m_summaryCopy, &QPushButton::clicked, this, [this] { copy(m_summaryEditor->toPlainText()); });
    auto* save = new QPushButton(QStringLiteral("テキストで保存…"), page);
    connect(save, &QPushButton::clicked, this, [this] {
        (void)m_flow.saveText(m_summaryEditor->toPlainText(), suggestedName(m_shown.fileName, QStringLiteral(" 議事録.txt")));
    });
    auto* back = new QPushButton(QStringLiteral("文字起こしに戻る"), page);
    // Hands back the transcript from the state, not the summary: changes made in the summary
    // editor do not go along.
    connect(back, &QPushButton::clicked, this,
            [this] { m_flow.returnToTranscript(m_shown.fileName, m_shown.transcript); });
    buttons->addWidget(m_summaryCopy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(back);
    layout->addLayout(buttons);
    return page;
}

QWidget* FileTranscriberWindow::buildFailed()
{
    auto* page = new QWidget(this);
    m_failedIcon = symbol(QStyle::SP_MessageBoxWarning, 36, page);
    auto* heading = label(QStringLiteral("文字起こしできませんでした"), VeskaroFont::heading(), page);
    heading->setAlignment(Qt::AlignCenter);
    m_failedMessage = label(QString(), VeskaroFont::body(), page);
    m_failedMessage->setMaximumWidth(420);
    m_failedMessage->setAlignment(Qt::AlignCenter);
    // Lets the user select the message with the mouse, for example to copy it.
    m_failedMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_secondaryLabels << m_failedMessage;
    auto* another = new QPushButton(QStringLiteral("別のファイルを選ぶ…"), page);
    connect(another, &QPushButton::clicked, this, [this] { (void)m_flow.beginFileTranscription(); });
    return centred(page, 12, {m_failedIcon, heading, m_failedMessage, another});
}

// Brings the window in line with the flow. The old state is copied before m_shown is overwritten,
// since the editors are refilled only after a comparison of the two. m_shown must be new before
// the calls at the end, because renderSettings() and tick() read the kind from it.
void FileTranscriberWindow::render()
{
    const FileTranscriptionState& state = m_flow.state();
    const FileTranscriptionState previous = m_shown;
    m_shown = state;

    // Hides the row when there is no notice, so that it leaves no gap above the editor.
    auto showNotice = [](QLabel* row, const std::optional<QString>& notice) {
        row->setText(notice ? QStringLiteral("ⓘ ") + *notice : QString());
        row->setVisible(notice.has_value());
    };

    switch (state.kind) {
    case Kind::Idle:
        m_pages->setCurrentIndex(kIdle);
        break;
    case Kind::Running:
        m_pages->setCurrentIndex(kRunning);
        m_runningName->setText(state.fileName);
        m_runningNotice->setText(state.notice ? QStringLiteral("ⓘ ") + *state.notice : QString());
        break;
    case Kind::Done: {
        m_pages->setCurrentIndex(kDone);
        m_doneName->setText(state.fileName);
        showNotice(m_doneNotice, state.notice);
        // The editor is refilled when the page appears or the text changes;
        // the edits are replaced then.
        if (previous.kind != Kind::Done || previous.text != state.text)
            m_transcriptEditor->setPlainText(state.text);
        break;
    }
    case Kind::Summarizing:
        m_pages->setCurrentIndex(kSummarizing);
        m_summarizingName->setText(state.fileName);
        break;
    case Kind::Summarized:
        m_pages->setCurrentIndex(kSummarized);
        // The summary editor follows the same rule as the transcript editor: a repeated signal
        // with the same summary leaves the user's edits alone, while a new summary or a return to
        // this page replaces them.
        m_summarizedName->setText(QStringLiteral("議事録: ") + state.fileName);
        if (previous.kind != Kind::Summarized || previous.summary != state.summary)
            m_summaryEditor->setPlainText(state.summary);
        break;
    case Kind::Failed:
        m_pages->setCurrentIndex(kFailed);
        m_failedMessage->setText(state.message);
        break;
    }
    // Run for every kind of state, not only where something changed: tick() must also see the
    // states without a running time, since that is where it stops itself.
    renderSettings();
    updateCopyLabels();
    tick();
}

// Runs at the end of each render() and also alone when only the settings change, so it must not
// touch the editors or the current page.
void FileTranscriberWindow::renderSettings()
{
    m_idleEngineWarning->setVisible(m_flow.sendsAudioAway());
    m_speakerBox->setVisible(m_flow.offersSpeakers());
    {
        // setChecked() would emit toggled, whose handler writes to the flow. The block ends with
        // these braces, so clicks by the user are heard again at once.
        const QSignalBlocker block(m_speakerCheck);
        m_speakerCheck->setChecked(m_flow.settings().separateSpeakers);
    }
    // Asked only where it is shown: it may ask the key ring.
    if (m_shown.kind == Kind::Done) {
        // An empty optional means the summary can be made. Any reason disables the button and
        // appears both under it and in its tooltip.
        const auto reason = m_flow.meetingSummaryUnavailableReason();
        m_summarize->setEnabled(!reason);
        // Where to enter the key is added only when the missing key is the reason. An empty
        // optional does not equal that text, so an available summary gets no place either.
        const QString place = reason == FileTranscriptionFlow::missingSummaryKeyReason
            ? FileTranscriptionFlow::summaryKeyPlace
            : QString();
        m_summarizeUnavailable->setText(reason ? QStringLiteral("「議事録にまとめる」: ") + *reason + place : QString());
        m_summarizeUnavailable->setVisible(reason.has_value());
        m_summarize->setToolTip(reason.value_or(QStringLiteral("文字起こしの全文を Claude へ送信し、要点・決定事項・TODO に整理します")));
    }
}

// Shows the running time and books itself again one second later. render() calls it too, between
// two ticks, so the old handle is dropped first and m_ticker holds at most one. In any state other
// than the two that run, it returns with no handle, which ends the chain.
void FileTranscriberWindow::tick()
{
    m_ticker.reset();
    const auto kind = m_shown.kind;
    if (kind != Kind::Running && kind != Kind::Summarizing)
        return;
    // Worked out afresh from the start time on each tick, so a late tick does not add up to a
    // wrong total.
    const QString elapsed = elapsedText(m_shown.startedAt, m_clock.now());
    if (kind == Kind::Running)
        m_runningElapsed->setText(QStringLiteral("文字起こし中… ") + elapsed);
    else
        m_summarizingElapsed->setText(QStringLiteral("議事録を作成中… ") + elapsed);
    m_ticker = m_clock.schedule(1s, [this] { tick(); });
}

void FileTranscriberWindow::copy(const QString& text)
{
    m_pasteboard.setText(text);
    m_copied = true;
    updateCopyLabels();
    // Each copy resets on its own schedule; a later copy does not postpone it.
    const auto slot = m_copyResets.insert(m_copyResets.end(), nullptr);
    *slot = m_clock.schedule(1500ms, [this, slot] {
        // The entry is erased last, as slot may not be used after that.
        m_copied = false;
        updateCopyLabels();
        m_copyResets.erase(slot); // the clock has let go of this call: its handle may go
    });
}

// Both pages share one flag, so a copy made on one shows on the other as well. The buttons are
// created without text and get their first label here, through render().
void FileTranscriberWindow::updateCopyLabels()
{
    const QString text = m_copied ? QStringLiteral("コピーしました") : QStringLiteral("コピー");
    m_doneCopy->setText(text);
    m_summaryCopy->setText(text);
}

void FileTranscriberWindow::applyColors()
{
    for (QLabel* l : m_secondaryLabels)
        WindowText::setColour(l, TextColour::Secondary);
    for (QLabel* l : m_warningLabels)
        WindowText::setColour(l, TextColour::Warning);
}

// Offers to take exactly one local file; several files or a web address are not accepted. The size
// is tested before first() is called, which needs a list that is not empty. The type of the file
// is not looked at here.
void FileTranscriberWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() && data->urls().size() == 1 && data->urls().first().isLocalFile())
        event->acceptProposedAction();
}

// The drop is accepted only if the file went to the flow.
void FileTranscriberWindow::dropEvent(QDropEvent* event)
{
    if (openDropped(*event->mimeData()))
        event->acceptProposedAction();
}

// Repeats the test from dragEnterEvent(), so it also holds when called with data that did not come
// through a drag. True means the path was handed to the flow, not that the transcription
// succeeded; a failure shows up later as a state. With false, nothing has been started.
bool FileTranscriberWindow::openDropped(const QMimeData& data)
{
    if (!data.hasUrls() || data.urls().size() != 1 || !data.urls().first().isLocalFile())
        return false;
    m_flow.startFileTranscription(data.urls().first().toLocalFile());
    return true;
}

} // namespace veskaro
