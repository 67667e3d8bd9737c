// SPDX-License-Identifier: MIT
#include "ui/first_run_setup/first_run_setup_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "app/speech_models/speech_model_manager.h"
#include "ui/common/default_button_keys.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/speech_models/speech_model_list.h"

namespace veskaro {

// Builds one scrolling page of setup steps above a fixed footer and keeps it in step with a model.
// The constructor creates the widgets once and stores their pointers in m_parts; render() then
// fills in texts, visibility and check marks whenever the model or one of the two watched settings
// signals a change. Input flows the other way: step buttons run model actions through m_command,
// check boxes write their value to the settings or the model, and the try field hands over its
// text. The event filter sizes the page by hand, and showing or hiding the window tells the model
// when to start and stop.
const QString FirstRunSetupWindow::kWindowId = QStringLiteral("first-run-setup");

namespace {

// Pins the text to the top left. A label is centred vertically by default, so one that gets more
// height than it needs would drift away from the symbol or text beside it.
void fitWrapped(QLabel* label)
{
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// The explanation text of a step: body font, wrapping.
QLabel* explanation(const QString& text, QWidget* parent)
{
    QLabel* label = WindowText::label(text, VeskaroFont::body(), parent);
    label->setWordWrap(true);
    fitWrapped(label);
    return label;
}

// A hint: the secondary style over the full width, wrapping.
QLabel* hint(const QString& text, QWidget* parent)
{
    QLabel* label = WindowText::secondary(text, parent, /*wrap=*/true);
    fitWrapped(label);
    return label;
}

// Two plain pointers without ownership. statusLine() returns a pair while the page is built, and
// render() puts a temporary pair together from the stored pointers for showLine().
struct Line {
    QLabel* symbol;
    QLabel* message;
};

// A step's symbol and message, the message wrapping beside the symbol.
Line statusLine(QVBoxLayout* into, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    Line line{WindowText::label({}, VeskaroFont::body(), parent), explanation({}, parent)};
    line.symbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The symbol keeps the width of its own text, and the message, with stretch 1, takes the rest
    // of the row.
    line.symbol->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(line.symbol, 0, Qt::AlignTop);
    row->addWidget(line.message, 1);
    into->addLayout(row);
    return line;
}

void showLine(const Line& line, const StatusLine& status)
{
    line.symbol->setText(status.symbolText());
    line.message->setText(status.message);
}

// Appends a titled box to the form and returns the layout inside it, so the order of the calls is
// the order on the page. Callers create their widgets with the page as parent; adding them to the
// returned layout moves them into the box.
QVBoxLayout* section(const QString& header, QVBoxLayout* form, QWidget* parent)
{
    auto* box = new QGroupBox(header, parent);
    box->setFont(VeskaroFont::body());
    auto* content = new QVBoxLayout(box);
    content->setSpacing(8);
    form->addWidget(box);
    return content;
}

// A row of buttons that hides as a whole; button() adds to it.
QWidget* buttonRow(QVBoxLayout* into, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // This stretch keeps the buttons at the left, and it must stay the last item, because button()
    // inserts just before the end.
    layout->addStretch(1);
    into->addWidget(row);
    return row;
}

// A button that is never the default: Return presses it only while it has
// the focus. In a button row it goes before the row's stretch.
QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    // Only a parent with a horizontal layout gets the button inserted. In a fresh row count() is
    // 1, so the first button goes to index 0 and the second to index 1, both before the stretch.
    // With the page or the window as parent the cast gives null, and the caller places the button
    // itself.
    if (auto* row = qobject_cast<QHBoxLayout*>(parent->layout()))
        row->insertWidget(row->count() - 1, b);
    return b;
}

} // namespace

// The model must not be null, since its hint and speech models are read while the steps are being
// built. The callback that opens other windows may be empty; the click handlers test for that.
FirstRunSetupWindow::FirstRunSetupWindow(AppController& controller, std::unique_ptr<FirstRunSetupModel> model,
                                         OpenWindow openWindow, QWidget* parent)
    : QWidget(parent, Qt::Window), m_controller(controller), m_model(std::move(model)), m_openWindow(std::move(openWindow))
{
    setWindowTitle(QStringLiteral("Veskaro はじめの設定"));
    setMinimumSize(560, 480);
    setFont(VeskaroFont::body());
    auto* root = new QVBoxLayout(this);
    // No margins here, so that the scroll area and the divider reach the window's edges; the page
    // and the footer set their own.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    // The page is sized here rather than by the scroll area: wrapped texts
    // need the height for the page's real width, which the scroll area's own
    // sizing guesses wrongly (gaps under every wrapped text).
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not needed, as fitPage() gives the page exactly the width of the viewport.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(14);
    // The scroll area takes ownership of the page, which was created without a parent.
    scroll->setWidget(page);
    root->addWidget(scroll, 1);
    Parts& p = m_parts;

    // What this window is.
    {
        auto* intro = new QVBoxLayout;
        intro->setSpacing(8);
        intro->addWidget(explanation(QStringLiteral("Veskaro を使い始めるのに必要なことを、上から順に並べています。"
                                                    "すべて済んでいれば、そのまま閉じてかまいません。"),
                                     page));
        intro->addWidget(hint(QStringLiteral("この画面は、トレイのアイコン →「はじめの設定…」からいつでも開けます。"), page));
        form->addLayout(intro);
    }

    // Accessibility.
    {
        QVBoxLayout* s = section(QStringLiteral("① アクセシビリティをオンにする"), form, page);
        const Line line = statusLine(s, page);
        p.accessibilitySymbol = line.symbol;
        p.accessibilityStatus = line.message;
        p.accessibilityExplanation =
            explanation(QStringLiteral("文字を入力する先を見つけて、そこへ書き込むために使います。"), page);
        s->addWidget(p.accessibilityExplanation);
        p.accessibilityHelp = buttonRow(s, page);
        p.enableAccessibility = button(QStringLiteral("オンにする"), p.accessibilityHelp);
        p.accessibilitySettings = button(QStringLiteral("デスクトップの設定を開く"), p.accessibilityHelp);
        // This text is read once, here; render() only shows or hides the label, unlike the
        // microphone hint, whose text it sets each time.
        p.accessibilityHint = hint(m_model->accessibilityHint(), page);
        s->addWidget(p.accessibilityHint);
        connect(p.enableAccessibility, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->enableAccessibility(); }); });
        connect(p.accessibilitySettings, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->openSettings(SettingsPane::Accessibility); }); });
    }

    // Microphone.
    {
        QVBoxLayout* s = section(QStringLiteral("② マイク"), form, page);
        const Line line = statusLine(s, page);
        p.microphoneSymbol = line.symbol;
        p.microphoneStatus = line.message;
        p.microphoneButtons = buttonRow(s, page);
        p.checkMicrophone = button(QStringLiteral("いま確認する"), p.microphoneButtons);
        p.soundSettings = button(QStringLiteral("サウンドの設定を開く"), p.microphoneButtons);
        // Starts empty; render() supplies the text and hides the label while there is none.
        p.microphoneHint = hint({}, page);
        s->addWidget(p.microphoneHint);
        connect(p.checkMicrophone, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->checkMicrophoneNow(); }); });
        connect(p.soundSettings, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->openSettings(SettingsPane::Sound); }); });
    }

    // Recognition: a model on this machine, or the cloud with its key.
    {
        QVBoxLayout* s = section(QStringLiteral("③ 音声認識の準備"), form, page);
        const Line line = statusLine(s, page);
        p.recognitionSymbol = line.symbol;
        p.recognitionStatus = line.message;
        // Stays null when the model has no speech model manager, so render() has to test it before
        // use.
        p.recognitionModels = nullptr;
        if (SpeechModelManager* models = m_model->speechModels()) {
            p.recognitionModels = new SpeechModelList(*models, SpeechModelList::Use::Checklist, page);
            s->addWidget(p.recognitionModels);
            models->refresh();
        }
    }

    // Formatting: optional, and where the local server is missing, the way
    // to get one or to do without.
    {
        QVBoxLayout* s = section(QStringLiteral("文章の整形（なくても使えます）"), form, page);
        const Line line = statusLine(s, page);
        p.formattingSymbol = line.symbol;
        p.formattingStatus = line.message;
        p.formattingButtons = buttonRow(s, page);
        p.formatWithoutModel = button(QStringLiteral("整形なしにする"), p.formattingButtons);
        p.lookForServer = button(QStringLiteral("もう一度探す"), p.formattingButtons);
        p.formattingHint = hint({}, page);
        s->addWidget(p.formattingHint);
        connect(p.formatWithoutModel, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->formatWithoutModel(); }); });
        connect(p.lookForServer, &QPushButton::clicked, this,
                [this] { m_command.run([this] { m_model->lookForFormattingServer(); }); });
    }

    // The microphone key.
    {
        QVBoxLayout* s = section(QStringLiteral("マイクのキーで始めますか？"), form, page);
        p.micKey = new QCheckBox(QStringLiteral("マイクのキーで始める・止める"), page);
        s->addWidget(p.micKey);
        p.micKeyWarning = hint(QStringLiteral("⚠ マイクのキーを受け取れませんでした。上の①が済んでから、もう一度オンにしてください。"),
                               page);
        s->addWidget(p.micKeyWarning);
        s->addWidget(hint(QStringLiteral("マイクの印が付いたキーを1回押して話し、もう1回押すと止まります。オンにすると、"
                                         "そのキーは Veskaro が受け取ります。あとから 設定 →「ショートカット」で変えられます。"),
                          page));
        // toggled also fires when code changes the box, not only on a click. The comparison keeps
        // a value that the settings already hold from being written back to them.
        connect(p.micKey, &QCheckBox::toggled, this, [this](bool on) {
            if (on != m_controller.settings().micKeyEnabled())
                m_controller.settings().setMicKeyEnabled(on);
        });
    }

    // Try it.
    {
        QVBoxLayout* s = section(QStringLiteral("④ 話してみる"), form, page);
        const Line line = statusLine(s, page);
        p.trySymbol = line.symbol;
        p.tryStatus = line.message;
        p.tryInstruction = explanation({}, page);
        s->addWidget(p.tryInstruction);
        p.tryField = new QPlainTextEdit(page);
        p.tryField->setFont(VeskaroFont::body());
        p.tryField->setMinimumHeight(76);
        p.tryField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        p.tryField->setFixedHeight(96);
        // Tab moves on to the next control instead of typing a tab, so the field can be left by
        // keyboard.
        p.tryField->setTabChangesFocus(true);
        p.tryField->setPlaceholderText(QStringLiteral("ここに、話した言葉が入ります"));
        // Read out as its placeholder, also once it holds text.
        p.tryField->setAccessibleName(p.tryField->placeholderText());
        // The border shows where the caret is: the accent colour while focused.
        p.tryField->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { border: 1px solid rgba(128,128,128,0.4); border-radius: 6px; padding: 4px; }"
            "QPlainTextEdit:focus { border: 2px solid palette(highlight); }"));
        s->addWidget(p.tryField);
        // Runs on edits from whatever source, including the clearing in showEvent(), and passes on
        // the whole text rather than the change.
        connect(p.tryField, &QPlainTextEdit::textChanged, this,
                [this] { m_model->setTryText(m_parts.tryField->toPlainText()); });
        p.pushToTalkHint = hint({}, page);
        s->addWidget(p.pushToTalkHint);
        // The page's layout is vertical, so button() does not place this one; it gets a row of its
        // own below, and render() sets its caption.
        p.pushToTalkButton = button({}, page);
        p.pushToTalkButton->setFont(VeskaroFont::secondary());
        auto* pttRow = new QHBoxLayout;
        pttRow->addWidget(p.pushToTalkButton);
        pttRow->addStretch(1);
        s->addLayout(pttRow);
        connect(p.pushToTalkButton, &QPushButton::clicked, this, [this] {
            m_command.run([this] {
                if (m_openWindow)
                    m_openWindow(QStringLiteral("ptt-key-capture"));
            });
        });
        s->addWidget(hint(QStringLiteral("枠が色づいているときが、カーソルが入っている状態です。ほかの場所をクリックしたら、"
                                         "もう一度この欄をクリックしてください。"),
                          page));
        s->addWidget(hint(QStringLiteral("ここで話した内容は、ふだんの音声入力と同じように録音履歴に残ります"
                                         "（メニューの「録音履歴…」から消せます）。"),
                          page));
    }

    // The desktop: key ring, tray, session.
    {
        QVBoxLayout* s = section(QStringLiteral("デスクトップのしくみ"), form, page);
        // One variable serves three status lines in turn, so its pointers must be copied to
        // m_parts before the next assignment.
        Line line = statusLine(s, page);
        p.keyRingSymbol = line.symbol;
        p.keyRingStatus = line.message;
        line = statusLine(s, page);
        p.traySymbol = line.symbol;
        p.trayStatus = line.message;
        line = statusLine(s, page);
        p.sessionSymbol = line.symbol;
        p.sessionStatus = line.message;
    }

    // The rest.
    {
        QVBoxLayout* s = section(QStringLiteral("そのほか"), form, page);
        p.launchAtLogin = new QCheckBox(QStringLiteral("ログイン時に自動起動"), page);
        s->addWidget(p.launchAtLogin);
        s->addWidget(hint(QStringLiteral("ログインしたら Veskaro も一緒に立ち上げます（自動起動の項目を置きます）。"), page));
        connect(p.launchAtLogin, &QCheckBox::toggled, this, [this](bool on) {
            if (on != m_controller.settings().launchAtLogin())
                m_controller.settings().setLaunchAtLogin(on);
        });
    }
    // Takes up the spare height when the page is shorter than the viewport, so the sections stay
    // together at the top.
    form->addStretch(1);
    // Both members must be set before the filters are installed, because eventFilter() uses them
    // without a null check and may be called from then on.
    m_scroll = scroll;
    m_page = page;
    scroll->viewport()->installEventFilter(this);
    page->installEventFilter(this);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    p.suppressAutoShow = new QCheckBox(QStringLiteral("次回から自動で表示しない"), this);
    p.suppressAutoShow->setFont(VeskaroFont::secondary());
    footer->addWidget(p.suppressAutoShow);
    footer->addStretch(1);
    p.help = button(QStringLiteral("使い方をひらく"), this);
    p.close = new QPushButton(QStringLiteral("閉じる"), this);
    p.close->setDefault(true);
    // Qt acts on a default button only inside a QDialog. This window is a plain QWidget, so the
    // key handling is installed separately.
    DefaultButtonKeys::install(*this, *p.close);
    footer->addWidget(p.help);
    footer->addWidget(p.close);
    root->addLayout(footer);
    connect(p.suppressAutoShow, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_model->suppressAutoShow())
            m_model->setSuppressAutoShow(on);
    });
    connect(p.help, &QPushButton::clicked, this, [this] {
        m_command.run([this] {
            if (m_openWindow)
                m_openWindow(QStringLiteral("help"));
        });
    });
    connect(p.close, &QPushButton::clicked, this, &QWidget::close);

    connect(m_model.get(), &FirstRunSetupModel::changed, this, &FirstRunSetupWindow::render);
    // The window is activated first, because keyboard input reaches the field only in the active
    // window.
    connect(m_model.get(), &FirstRunSetupModel::focusTryFieldRequested, this, [this] {
        activateWindow();
        m_parts.tryField->setFocus(Qt::OtherFocusReason);
    });
    // These two settings can also change outside this window; rendering again brings the check
    // boxes in line.
    connect(&m_controller.settings(), &AppSettings::micKeyEnabledChanged, this, &FirstRunSetupWindow::render);
    connect(&m_controller.settings(), &AppSettings::launchAtLoginChanged, this, &FirstRunSetupWindow::render);
    resize(sizeHint());
    render();
}

FirstRunSetupWindow::~FirstRunSetupWindow() = default;

// Refits the page in two cases: the viewport changed size, which also happens when the vertical
// scroll bar comes or goes, or the page's layout asked for a new pass, as when render() hides a
// row or changes a text. The events are only observed and go on to the base class.
bool FirstRunSetupWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool viewportResized = watched == m_scroll->viewport() && event->type() == QEvent::Resize;
    const bool pageChanged = watched == m_page && event->type() == QEvent::LayoutRequest;
    if (viewportResized || pageChanged)
        fitPage();
    return QWidget::eventFilter(watched, event);
}

// Gives the page the viewport's width and the larger of two heights, what the wrapped texts need
// at that width and the viewport's own. With a viewport of 540 by 400, texts needing 900 make the
// page 540 by 900 and it scrolls; texts needing 300 make it 540 by 400, and the closing stretch
// fills the rest.
void FirstRunSetupWindow::fitPage()
{
    const int width = m_scroll->viewport()->width();
    // Brings outdated layout data up to date, so that the height asked for next counts the rows as
    // they are now.
    m_page->layout()->activate();
    const int height = std::max(m_page->layout()->totalHeightForWidth(width), m_scroll->viewport()->height());
    // A page that already fits is left alone. Growing it can bring up the scroll bar, which
    // narrows the viewport and leads back here; the chain ends once the size no longer changes.
    if (m_page->size() != QSize(width, height))
        m_page->resize(width, height);
}

// Only a real appearance starts the try over: a restore from the taskbar (a
// spontaneous show, after the spontaneous hide of the minimising) keeps the
// field, its success line and the polling as they were.
void FirstRunSetupWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Clearing comes first: textChanged hands the empty text to the model at once, so appeared()
    // does not run with text left from the last try.
    m_parts.tryField->clear();
    m_model->appeared();
}

// The counterpart of showEvent(). Closing the window hides it from within the program and reaches
// disappeared(); minimising is spontaneous and is skipped, so the two model calls stay paired.
void FirstRunSetupWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_model->disappeared();
}

// Reads everything afresh from the model and the settings and keeps nothing between calls, so any
// change signal may trigger it, however often. It does not touch the text of the try field, which
// flows only from the field to the model.
void FirstRunSetupWindow::render()
{
    const FirstRunSetupModel& m = *m_model;
    Parts& p = m_parts;

    showLine({p.accessibilitySymbol, p.accessibilityStatus}, m.accessibilityLine());
    // The explanation, the buttons and the hint matter only until the permission is granted. The
    // casts give the list one element type, since labels and a plain widget are mixed.
    for (QWidget* w : {static_cast<QWidget*>(p.accessibilityExplanation), p.accessibilityHelp,
                       static_cast<QWidget*>(p.accessibilityHint)})
        w->setVisible(!m.accessibilityGranted());
    p.accessibilitySettings->setVisible(m.canOpenSettings());

    showLine({p.microphoneSymbol, p.microphoneStatus}, m.microphoneLine());
    const MicrophoneCheck::State mic = m.microphone().state;
    p.checkMicrophone->setVisible(mic == MicrophoneCheck::State::NotChecked);
    // The way to the sound settings is offered only for a muted or missing microphone, and only
    // where settings can be opened.
    const bool micMissing = mic == MicrophoneCheck::State::Muted || mic == MicrophoneCheck::State::Missing;
    p.soundSettings->setVisible(micMissing && m.canOpenSettings());
    // isVisibleTo() tells whether a button would show if its row did. isVisible() would be false
    // for both while the row or window is hidden, and a row once hidden would never come back. For
    // a muted microphone with settings that can be opened, the second test is true and the row
    // shows.
    p.microphoneButtons->setVisible(p.checkMicrophone->isVisibleTo(p.microphoneButtons)
                                    || p.soundSettings->isVisibleTo(p.microphoneButtons));
    p.microphoneHint->setText(m.microphoneHint());
    // An empty label would still take up a line and its spacing, so it is hidden.
    p.microphoneHint->setVisible(!m.microphoneHint().isEmpty());

    showLine({p.recognitionSymbol, p.recognitionStatus}, m.recognitionLine());
    if (p.recognitionModels)
        p.recognitionModels->setVisible(m.offeredModel().has_value());

    showLine({p.formattingSymbol, p.formattingStatus}, m.formattingLine());
    p.formattingButtons->setVisible(m.formattingActionsShown());
    // Without a hint the old text is cleared as well as hidden.
    const std::optional<QString> formattingHint = m.formattingHint();
    p.formattingHint->setText(formattingHint.value_or(QString()));
    p.formattingHint->setVisible(formattingHint.has_value());

    {
        // Keeps setChecked() from emitting toggled, so that showing the stored value is not taken
        // for the user's choice. The braces end the block right after the update, and later clicks
        // are heard again.
        const QSignalBlocker block(p.micKey);
        p.micKey->setChecked(m_controller.settings().micKeyEnabled());
    }
    p.micKeyWarning->setVisible(m.micKeyWarningShown());

    showLine({p.trySymbol, p.tryStatus}, m.tryLine());
    p.tryInstruction->setText(m.tryInstruction());
    // The hint and the button belong together and follow the same condition.
    p.pushToTalkHint->setVisible(m.pushToTalkButtonShown());
    p.pushToTalkButton->setVisible(m.pushToTalkButtonShown());
    p.pushToTalkHint->setText(m.pushToTalkFallbackHint());
    p.pushToTalkButton->setText(m.pushToTalkButtonLabel());

    showLine({p.keyRingSymbol, p.keyRingStatus}, m.keyRingLine());
    showLine({p.traySymbol, p.trayStatus}, m.trayLine());
    showLine({p.sessionSymbol, p.sessionStatus}, m.sessionLine());

    {
        const QSignalBlocker block(p.launchAtLogin);
        p.launchAtLogin->setChecked(m_controller.settings().launchAtLogin());
    }
    {
        // Blocked like the boxes above, but this value comes from the model, which is also where
        // the toggled handler stores it.
        const QSignalBlocker block(p.suppressAutoShow);
        p.suppressAutoShow->setChecked(m.suppressAutoShow());
    }
}

} // namespace veskaro
