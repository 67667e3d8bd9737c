// SPDX-License-Identifier: MIT
#include "ui/history/typing_speed_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {
namespace {

using VoicePhase = TypingSpeedModel::VoicePhase;

using WindowText::sized;

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    return WindowText::label(text, font, parent);
}

void colour(QLabel* l, const QColor& c)
{
    WindowText::setColour(l, c);
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    return WindowText::secondary(text, parent, /*wrap=*/true);
}

QColor quaternary(const QWidget* w)
{
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.1);
    return c;
}

// Returns the group and hands out its layout through column. The constructor passes the same
// pointer c for each section, so after a call c belongs to the newest box, and a section's widgets
// must be added before the next call.
QGroupBox* box(QWidget* parent, int spacing, QVBoxLayout** column)
{
    auto* group = new QGroupBox(parent);
    *column = new QVBoxLayout(group);
    (*column)->setContentsMargins(6, 6, 6, 6);
    (*column)->setSpacing(spacing);
    return group;
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return makeLabel(text, VeskaroFont::heading(), parent);
}

// A row with a small busy indicator or symbol and a status text.
QWidget* statusRow(QWidget* lead, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The constructor makes the lead with the voice box as its parent; moving it into the row ties
    // its visibility to the row, which refresh() shows or hides as a whole.
    lead->setParent(row);
    h->addWidget(lead);
    QLabel* l = makeLabel(text, VeskaroFont::body(), row);
    WindowText::setColour(l, TextColour::Secondary);
    h->addWidget(l);
    h->addStretch(1);
    return row;
}

QProgressBar* busy(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 8);
    return bar;
}

// The comparison bar's track: a full-width rounded track, the leading part
// filled with the bar's colour, and the figures written over it.
class ComparisonTrack : public QWidget {
public:
    ComparisonTrack(QColor fill, QWidget* parent) : QWidget(parent), m_fill(fill)
    {
        m_fill.setAlphaF(0.7);
        setFixedHeight(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Called by refresh() each time it runs. The figures are also kept as dynamic properties,
    // readable through a plain QWidget pointer, as this class is local to the file.
    void set(double share, const QString& text)
    {
        m_share = share;
        m_text = text;
        setProperty("fill", share);
        setProperty("label", text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(quaternary(this));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // A negative share counts as none. A share of 0.5 on 300 pixels fills 150; one above 1 is
        // not clamped, but the widget clips what lies outside it.
        const qreal w = std::max(0.0, width() * m_share);
        if (w > 0) {
            p.setBrush(m_fill);
            p.drawRoundedRect(QRectF(0, 0, w, height()), 4, 4);
        }
        p.setFont(VeskaroFont::secondary());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QColor m_fill;
    double m_share = 0;
    QString m_text;
};

} // namespace

// Builds every section once; afterwards refresh() sets texts, visibility, enabled state and
// opacity, and only the two result rows get new widgets, through fillResultRow(). Clicks go
// straight to the model's methods, the model answers with changed, and refresh() reads its state
// back. The state of a measurement is the model's; the editor's text is copied to it on each edit.
TypingSpeedWindow::TypingSpeedWindow(TypingSpeedModel::Services services, QWidget* parent) : QWidget(parent)
{
    m_model = new TypingSpeedModel(std::move(services), this);
    setWindowTitle(QStringLiteral("入力速度をはかる"));
    setObjectName(QStringLiteral("typing-speed"));
    setFont(VeskaroFont::body());
    resize(560, 700);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Always shown, so the page width stays the same as sections appear and vanish; otherwise the
    // wrapped texts could break their lines anew whenever the bar came or went.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(460, 560);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(page);

    // Header
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(makeLabel(QStringLiteral("入力速度をはかる"), sized(22, QFont::Bold), page));
    header->addWidget(secondary(
        QStringLiteral("同じお手本を「手で打つ」のと「音声入力」で測って、文字/分（CPM）を並べて比べます。"), page));
    column->addLayout(header);

    // Sample sentence
    QVBoxLayout* c = nullptr;
    QGroupBox* promptBox = box(page, 8, &c);
    auto* promptHead = new QHBoxLayout;
    promptHead->addWidget(secondary(QStringLiteral("お手本"), promptBox));
    promptHead->addStretch(1);
    m_newPrompt = new QPushButton(QStringLiteral("別の文に"), promptBox);
    promptHead->addWidget(m_newPrompt);
    c->addLayout(promptHead);
    m_prompt = makeLabel(QString(), sized(20, QFont::Normal), promptBox);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setWordWrap(true);
    m_prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c->addWidget(m_prompt);
    column->addWidget(promptBox);

    // Typing
    QGroupBox* typingBox = box(page, 10, &c);
    c->addWidget(sectionTitle(QStringLiteral("⌨ 手入力で測る"), typingBox));
    m_typingResultRow = new QWidget(typingBox);
    m_typingResultRow->setObjectName(QStringLiteral("typingResult"));
    c->addWidget(m_typingResultRow);
    m_typingRetry = new QPushButton(QStringLiteral("手入力をやり直す"), typingBox);
    c->addWidget(m_typingRetry, 0, Qt::AlignLeft);
    m_typingInstruction = secondary(QString(), typingBox);
    m_typingInstruction->setObjectName(QStringLiteral("typingInstruction"));
    c->addWidget(m_typingInstruction);
    m_countdown = makeLabel(QString(), sized(72, QFont::Bold), typingBox);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    m_countdown->setAlignment(Qt::AlignCenter);
    m_countdown->setContentsMargins(0, 4, 0, 4);
    colour(m_countdown, QColor(0x0A, 0x84, 0xFF));
    c->addWidget(m_countdown);
    m_editor = new QPlainTextEdit(typingBox);
    m_editor->setFont(VeskaroFont::body());
    m_editor->setFixedHeight(80);
    // The editor takes ownership of the effect. refresh() finds it again through graphicsEffect()
    // and sets its opacity, so no member is needed.
    m_editor->setGraphicsEffect(new QGraphicsOpacityEffect(m_editor));
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128,128,128,0.35); border-radius: 6px; }"));
    c->addWidget(m_editor);
    m_elapsedRow = new QWidget(typingBox);
    auto* er = new QHBoxLayout(m_elapsedRow);
    er->setContentsMargins(0, 0, 0, 0);
    m_elapsed = makeLabel(QString(), VeskaroFont::body(), m_elapsedRow);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    WindowText::setColour(m_elapsed, TextColour::Error);
    er->addWidget(m_elapsed);
    er->addStretch(1);
    m_finish = new QPushButton(QStringLiteral("完了"), m_elapsedRow);
    m_finish->setDefault(true);
    er->addWidget(m_finish);
    c->addWidget(m_elapsedRow);
    m_start = new QPushButton(QStringLiteral("スタート"), typingBox);
    m_start->setMinimumHeight(36);
    c->addWidget(m_start);
    column->addWidget(typingBox);

    // Voice
    QGroupBox* voiceBox = box(page, 10, &c);
    c->addWidget(sectionTitle(QStringLiteral("🎤 音声で測る"), voiceBox));
    m_voiceInstruction = secondary(
        QStringLiteral("ボタンを押し、お手本をそのまま読み上げてください。録音開始から文字が出るまで（認識・整形の時間）を含めて測ります。"),
        voiceBox);
    c->addWidget(m_voiceInstruction);
    m_voiceResultRow = new QWidget(voiceBox);
    m_voiceResultRow->setObjectName(QStringLiteral("voiceResult"));
    c->addWidget(m_voiceResultRow);
    m_voiceWarning = makeLabel(QStringLiteral("うまく認識できませんでした。もう一度お試しください。"), VeskaroFont::secondary(), voiceBox);
    WindowText::setColour(m_voiceWarning, TextColour::Warning);
    c->addWidget(m_voiceWarning);
    m_voiceStart = new QPushButton(QStringLiteral("音声で測る"), voiceBox);
    c->addWidget(m_voiceStart, 0, Qt::AlignLeft);
    m_voiceRetry = new QPushButton(QStringLiteral("音声をやり直す"), voiceBox);
    c->addWidget(m_voiceRetry, 0, Qt::AlignLeft);
    m_voiceError = makeLabel(QString(), VeskaroFont::secondary(), voiceBox);
    m_voiceError->setObjectName(QStringLiteral("voiceError"));
    m_voiceError->setWordWrap(true);
    WindowText::setColour(m_voiceError, TextColour::Error);
    c->addWidget(m_voiceError);
    // This is the first of three rows, for preparing, recording and processing; refresh() shows
    // the one that matches the voice phase, and none when it is idle.
    m_preparingRow = statusRow(busy(voiceBox), QStringLiteral("準備中…"), voiceBox);
    c->addWidget(m_preparingRow);
    auto* wave = makeLabel(QStringLiteral("〰"), VeskaroFont::body(), voiceBox);
    colour(wave, QColor(Qt::red));
    m_recordingRow = statusRow(wave, QStringLiteral("録音中… お手本を読み上げてください"), voiceBox);
    c->addWidget(m_recordingRow);
    m_voiceStop = new QPushButton(QStringLiteral("話し終えた（停止して認識）"), voiceBox);
    c->addWidget(m_voiceStop, 0, Qt::AlignLeft);
    m_processingRow = statusRow(busy(voiceBox), QStringLiteral("認識・整形中…"), voiceBox);
    c->addWidget(m_processingRow);
    column->addWidget(voiceBox);

    // Comparison
    m_comparison = box(page, 12, &c);
    m_comparison->setObjectName(QStringLiteral("comparison"));
    c->addWidget(sectionTitle(QStringLiteral("比べる"), m_comparison));
    auto* bars = new QVBoxLayout;
    bars->setSpacing(10);
    // Index 0 is typing and 1 is voice, in the titles, the colours and the member arrays.
    // refresh() fills the tracks by these indexes, so the order must match there.
    const QString barTitles[2] = {QStringLiteral("手入力"), QStringLiteral("音声入力")};
    const QColor barColours[2] = {QColor(0x0A, 0x84, 0xFF), QColor(0x30, 0xB0, 0x50)};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        m_barLabels[i] = makeLabel(barTitles[i], VeskaroFont::body(), m_comparison);
        m_barLabels[i]->setFixedWidth(76);
        row->addWidget(m_barLabels[i]);
        // refresh() casts the entries of m_barTracks back with static_cast, which holds only while
        // both are ComparisonTrack objects.
        m_barTracks[i] = new ComparisonTrack(barColours[i], m_comparison);
        m_barTracks[i]->setObjectName(i == 0 ? QStringLiteral("typingBar") : QStringLiteral("voiceBar"));
        row->addWidget(m_barTracks[i], 1);
        bars->addLayout(row);
    }
    c->addLayout(bars);
    // Grouped in one widget because it depends on a typing result alone: with just a voice result
    // the bars are shown without it. Inside it, the button and the confirmation take turns.
    m_reflectBlock = new QWidget(m_comparison);
    auto* rb = new QVBoxLayout(m_reflectBlock);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(6);
    auto* divider = new QFrame(m_reflectBlock);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    rb->addWidget(divider);
    rb->addWidget(sectionTitle(QStringLiteral("手入力の速さを「統計」に反映"), m_reflectBlock));
    m_reflectParagraph = secondary(QString(), m_reflectBlock);
    m_reflectParagraph->setObjectName(QStringLiteral("reflectParagraph"));
    rb->addWidget(m_reflectParagraph);
    m_reflect = new QPushButton(QStringLiteral("この速さを統計に反映する"), m_reflectBlock);
    rb->addWidget(m_reflect, 0, Qt::AlignLeft);
    m_reflected = new QWidget(m_reflectBlock);
    auto* done = new QVBoxLayout(m_reflected);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(2);
    QLabel* doneLabel = makeLabel(QStringLiteral("✔ 統計に反映しました"), VeskaroFont::body(), m_reflected);
    WindowText::setColour(doneLabel, TextColour::Success);
    done->addWidget(doneLabel);
    done->addWidget(secondary(QStringLiteral("いつでも測り直して反映し直せます。"), m_reflected));
    rb->addWidget(m_reflected);
    c->addWidget(m_reflectBlock);
    column->addWidget(m_comparison);

    // Footer
    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    footer->addWidget(line);
    footer->addWidget(secondary(
        QStringLiteral("測り方：文字/分 ＝ 出た文字数 ÷ かかった時間。手入力はカウントダウン後から「完了」まで、音声は録音開始から文字が出る（認識・整形が終わる）まで。同じ長さのお手本で公平に比べます。"),
        page));
    // Every measurement is recognised and formatted on the device, whatever
    // engine the settings choose.
    auto* privacy = secondary(QStringLiteral("測定の音声・文字は保存しません（オンデバイスで完結し、録音履歴にも残りません）。"), page);
    privacy->setObjectName(QStringLiteral("measurementPrivacy"));
    footer->addWidget(privacy);
    auto* restart = new QPushButton(QStringLiteral("最初からやり直す"), page);
    footer->addWidget(restart, 0, Qt::AlignLeft);
    column->addLayout(footer);

    // Actions
    connect(m_newPrompt, &QPushButton::clicked, m_model, &TypingSpeedModel::pickNewPrompt);
    connect(m_typingRetry, &QPushButton::clicked, m_model, &TypingSpeedModel::resetTyping);
    connect(m_start, &QPushButton::clicked, m_model, &TypingSpeedModel::startTyping);
    connect(m_finish, &QPushButton::clicked, m_model, &TypingSpeedModel::finishTyping);
    // Ctrl+Return finishes from anywhere in the window; the editor would
    // otherwise take it as a line break, so it is caught there first.
    auto* finishShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(finishShortcut, &QShortcut::activated, this, &TypingSpeedWindow::finishByShortcut);
    m_editor->installEventFilter(this);
    connect(m_voiceStart, &QPushButton::clicked, m_model, &TypingSpeedModel::startVoice);
    connect(m_voiceRetry, &QPushButton::clicked, m_model, &TypingSpeedModel::startVoice);
    connect(m_voiceStop, &QPushButton::clicked, m_model, &TypingSpeedModel::stopVoice);
    connect(m_reflect, &QPushButton::clicked, m_model, &TypingSpeedModel::reflect);
    connect(restart, &QPushButton::clicked, m_model, &TypingSpeedModel::restart);
    // The other direction is in refresh(), which writes to the editor only when its text differs
    // from the model's. That check ends the loop: a keystroke updates the model, changed may bring
    // refresh(), and by then the texts are equal.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_model->setTypedText(m_editor->toPlainText()); });
    connect(m_model, &TypingSpeedModel::changed, this, &TypingSpeedWindow::refresh);
    connect(m_model, &TypingSpeedModel::editorFocusRequested, this, [this](bool focused) {
        if (focused)
            m_editor->setFocus(Qt::OtherFocusReason);
        else if (m_editor->hasFocus())
            m_editor->clearFocus();
    });
    // Brings up the first state without waiting for changed; without this call the widgets of all
    // steps would be shown together, whichever step they belong to.
    refresh();
}

TypingSpeedWindow::~TypingSpeedWindow() = default;

// Reached from the window's shortcut and from eventFilter(). It reads the rule off the finish
// button, which refresh() shows only while the clock runs without a result and enables only once
// something is typed. In any other state the keys do nothing, so this path cannot finish a
// measurement the button would refuse.
void TypingSpeedWindow::finishByShortcut()
{
    if (m_finish->isVisible() && m_finish->isEnabled())
        m_model->finishTyping();
}

bool TypingSpeedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifiers are tested by bit, not by equality, because the keypad's Enter also carries
        // the keypad modifier. So Enter on the keypad finishes here as well as Return.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            finishByShortcut();
            // The key is consumed even when finishing was not possible, so that the editor never
            // sees it and adds no line break.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TypingSpeedWindow::closeEvent(QCloseEvent* event)
{
    // Every close event tells the model, before the base class handles it. Closing a widget only
    // hides it unless it is set to delete itself, so the model can outlive this call.
    m_model->disappear();
    QWidget::closeEvent(event);
}

void TypingSpeedWindow::fillResultRow(QWidget* row, const std::optional<TypingSpeedMetrics::SpeedResult>& result)
{
    // The old layout goes first: a widget holds one layout at a time, and the new QHBoxLayout
    // below would be refused while another is set. Deleting it also deletes the column layouts
    // inside it but not the labels, which are children of the row. On the first call there is
    // none, and deleting null does nothing.
    delete row->layout();
    // Direct children only, as each deletes its own children; a recursive list could name a widget
    // already deleted with its parent.
    qDeleteAll(row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    if (!result)
        return;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(20);
    for (const TypingSpeedText::Figure& figure : TypingSpeedText::resultFigures(*result)) {
        auto* v = new QVBoxLayout;
        v->setSpacing(2);
        QLabel* value = makeLabel(figure.value, sized(20, QFont::Bold), row);
        value->setObjectName(QStringLiteral("figureValue"));
        v->addWidget(value);
        v->addWidget(secondary(figure.caption, row));
        h->addLayout(v);
    }
    h->addStretch(1);
}

// Runs on every changed signal, also when little is new, so it works out the whole display from
// the model each time instead of tracking what changed. The disruptive updates, the result rows
// and the editor's text, are guarded by a comparison.
void TypingSpeedWindow::refresh()
{
    const TypingSpeedModel& m = *m_model;
    const bool voiceIdle = m.voicePhase() == VoicePhase::Idle;
    if (m_prompt->text() != m.prompt())
        m_prompt->setText(m.prompt());
    // Both measurements are compared on the same sentence, so it cannot be exchanged while either
    // is running.
    m_newPrompt->setEnabled(!m.typingInProgress() && voiceIdle);

    // Typing
    const bool hasTyping = m.typingResult().has_value();
    // The "shown" property remembers the label of the result the row was built from; without it
    // each refresh would delete and recreate the figures. Unset at first, it reads as an empty
    // string. Whichever way the first comparison goes, a row without a result ends up empty.
    if (m_typingResultRow->property("shown").toString() != TypingSpeedText::barLabel(m.typingResult())) {
        fillResultRow(m_typingResultRow, m.typingResult());
        m_typingResultRow->setProperty("shown", TypingSpeedText::barLabel(m.typingResult()));
    }
    m_typingResultRow->setVisible(hasTyping);
    m_typingRetry->setVisible(hasTyping);
    m_typingInstruction->setVisible(!hasTyping);
    if (m.started())
        m_typingInstruction->setText(QStringLiteral(
            "お手本を見ながら打ってください。最後は変換を確定してから「完了」（Ctrl+Enter でも押せます）を押します。"));
    else if (m.counting())
        m_typingInstruction->setText(QStringLiteral("まもなく計測が始まります。キーボードに手を構えてください。"));
    else
        m_typingInstruction->setText(QStringLiteral(
            "「スタート」を押すと、3・2・1 のあとに計測が始まります。その間にキーボードへ手を構えてください。"));
    m_countdown->setVisible(!hasTyping && m.counting());
    m_countdown->setText(QString::number(m.countdownRemaining()));
    m_editor->setVisible(!hasTyping);
    // setPlainText() moves the cursor to the start and clears the undo history, so it must not run
    // for text the user has just typed. It is needed when the model's text was changed from
    // elsewhere.
    if (m_editor->toPlainText() != m.typedText())
        m_editor->setPlainText(m.typedText());
    m_editor->setEnabled(m.started());
    // Half transparent until the clock runs, fully opaque once it does.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_editor->graphicsEffect()))
        effect->setOpacity(m.started() ? 1.0 : 0.5);
    m_elapsedRow->setVisible(!hasTyping && m.started());
    m_elapsed->setText(m.elapsedLabel());
    // An empty text cannot be finished; finishByShortcut() checks this same flag, so button and
    // keys agree.
    m_finish->setEnabled(!m.typedText().isEmpty());
    m_start->setVisible(!hasTyping && !m.started() && !m.counting());
    // The two measurements exclude each other: Start waits for voice to be idle, and the voice
    // buttons below are disabled while typing is in progress.
    m_start->setEnabled(voiceIdle);

    // Voice
    const bool hasVoice = m.voiceResult().has_value();
    const bool idle = voiceIdle;
    // Apart from the title, the phase rows and the stop button, the voice section shows something
    // only while idle: instruction, start button and any error without a result, or figures and
    // retry with one. Leaving the idle phase hides the old figures even if the model still holds
    // them.
    m_voiceInstruction->setVisible(idle && !hasVoice);
    m_voiceStart->setVisible(idle && !hasVoice);
    m_voiceStart->setEnabled(!m.typingInProgress());
    m_voiceError->setVisible(idle && !hasVoice && m.voiceError().has_value());
    m_voiceError->setText(m.voiceError().value_or(QString()));
    if (m_voiceResultRow->property("shown").toString() != TypingSpeedText::barLabel(m.voiceResult())) {
        fillResultRow(m_voiceResultRow, m.voiceResult());
        m_voiceResultRow->setProperty("shown", TypingSpeedText::barLabel(m.voiceResult()));
    }
    m_voiceResultRow->setVisible(idle && hasVoice);
    // hasVoice comes first, so the result is read only when there is one. A recording that
    // produced no characters still counts as a result; the warning joins its figures, and retry is
    // offered as usual.
    m_voiceWarning->setVisible(idle && hasVoice && m.voiceResult()->charCount == 0);
    m_voiceRetry->setVisible(idle && hasVoice);
    m_voiceRetry->setEnabled(!m.typingInProgress());
    m_preparingRow->setVisible(m.voicePhase() == VoicePhase::Preparing);
    m_recordingRow->setVisible(m.voicePhase() == VoicePhase::Recording);
    m_voiceStop->setVisible(m.voicePhase() == VoicePhase::Recording);
    m_processingRow->setVisible(m.voicePhase() == VoicePhase::Processing);

    // Comparison
    m_comparison->setVisible(hasTyping || hasVoice);
    // One scale is taken from both results and used for both bars, so their lengths can be
    // compared. A bar may therefore change when the other result arrives.
    const double maxCPM = TypingSpeedText::barScale(m.typingResult(), m.voiceResult());
    static_cast<ComparisonTrack*>(m_barTracks[0])
        ->set(TypingSpeedText::barFill(m.typingResult(), maxCPM), TypingSpeedText::barLabel(m.typingResult()));
    static_cast<ComparisonTrack*>(m_barTracks[1])
        ->set(TypingSpeedText::barFill(m.voiceResult(), maxCPM), TypingSpeedText::barLabel(m.voiceResult()));
    m_reflectBlock->setVisible(hasTyping);
    if (hasTyping)
        m_reflectParagraph->setText(TypingSpeedText::reflectParagraph(*m.typingResult()));
    m_reflect->setVisible(!m.reflectedCPM());
    m_reflected->setVisible(m.reflectedCPM());
}

} // namespace veskaro
