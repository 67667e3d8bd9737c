// SPDX-License-Identifier: MIT
#include "ui/editors/custom_mode_editor_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "app/controller/app_controller.h"
#include "ui/common/symbol_icon.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/editors/editor_frame.h"

namespace veskaro {

namespace {

QPushButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(icon), QString(), parent);
    button->setFlat(true);
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip doubles as the name a screen reader speaks.
    button->setAccessibleName(tooltip);
    return button;
}

const QString kRestructuringOff = QStringLiteral("既定はオフ（話した内容を忠実に整形します）。");
const QString kRestructuringOn =
    QStringLiteral("⚠️ 忠実整形のガードが外れます。話した内容が要約・削除・並べ替えされることがあります。");

} // namespace

// --- One mode ---

CustomModeRow::CustomModeRow(const CustomFormatMode& mode, QWidget* parent) : QWidget(parent), m_mode(mode)
{
    // The row builds its widgets, fills them through display() and connects them last. From then
    // on an edit runs from the widget through takeEdit() into m_mode and out as edited(), which
    // the window passes to the model.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(8);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_icon = new QLineEdit(this);
    m_icon->setFixedWidth(44);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPlaceholderText(QStringLiteral("⭐️"));
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("モード名（例: コード / 英訳 / SNS）"));
    m_duplicate = iconButton(QStringLiteral("edit-copy"), QStringLiteral("このモードを複製"), this);
    m_delete = iconButton(QStringLiteral("user-trash"), QStringLiteral("このモードを削除"), this);
    line->addWidget(m_icon);
    line->addWidget(m_name, 1);
    line->addWidget(m_duplicate);
    line->addWidget(m_delete);
    column->addLayout(line);

    m_instructions = new QPlainTextEdit(this);
    m_instructions->setPlaceholderText(QStringLiteral("整形の指示文（例: 英単語・記号は変えず、句点も付けない）"));
    // Tab moves on to the next control instead of putting a tab character into the instructions.
    m_instructions->setTabChangesFocus(true);
    column->addWidget(m_instructions);

    auto* box = new QWidget(this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(1);
    m_restructuring = new QCheckBox(QStringLiteral("構造化を許す（見出しの付与・並べ替え・削除）"), box);
    m_note = new QLabel(box);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setFont(VeskaroFont::secondary());
    m_note->setWordWrap(true);
    // Under the box's label, not under the box.
    const int indent = m_restructuring->sizeHint().width() - m_restructuring->fontMetrics().horizontalAdvance(m_restructuring->text()) - 4;
    // The indent is the box's full width less its label text, which leaves the indicator and its
    // gap, less 4 more. With a width of 300 and a text of 276 the note starts at 300 - 276 - 4 =
    // 20. A style that gives a smaller width ends at 0, not at a negative margin.
    m_note->setContentsMargins(std::max(indent, 0), 0, 0, 0);
    boxColumn->addWidget(m_restructuring);
    boxColumn->addWidget(m_note);
    column->addWidget(box);

    // Filled before the connections below exist, so building a row reports no edit.
    display(mode);

    connect(m_icon, &QLineEdit::textEdited, this, &CustomModeRow::takeEdit);
    connect(m_name, &QLineEdit::textEdited, this, &CustomModeRow::takeEdit);
    // Unlike QLineEdit::textEdited, textChanged also fires when display() sets the text. The
    // height has to follow in both cases; takeEdit() tells them apart by m_showing.
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        fitInstructions();
        takeEdit();
    });
    connect(m_restructuring, &QCheckBox::toggled, this, [this] {
        updateNote();
        takeEdit();
    });
    // m_mode is read at the click, so the request carries the edits made up to then and not the
    // value the row was built with.
    connect(m_duplicate, &QPushButton::clicked, this, [this] { Q_EMIT duplicateRequested(m_mode); });
    connect(m_delete, &QPushButton::clicked, this, [this] { Q_EMIT deleteRequested(m_mode); });
}

void CustomModeRow::display(const CustomFormatMode& mode)
{
    // Setting the instructions or the checkbox below fires their change signals. While this flag
    // is up takeEdit() ignores them; without it a half-filled row would be read back into m_mode
    // and sent out as the user's edit.
    m_showing = true;
    m_mode = mode;
    // Setting a text moves the cursor and drops the undo history even if the text is the same, so
    // a field that already shows the value is left alone.
    if (m_icon->text() != mode.iconEmoji)
        m_icon->setText(mode.iconEmoji);
    if (m_name->text() != mode.name)
        m_name->setText(mode.name);
    if (m_instructions->toPlainText() != mode.promptInstructions)
        m_instructions->setPlainText(mode.promptInstructions);
    m_restructuring->setChecked(mode.allowsRestructuring);
    // Called directly because toggled fires only on a change: a new row whose mode has the switch
    // off would otherwise have an empty note.
    updateNote();
    fitInstructions();
    m_showing = false;
}

void CustomModeRow::takeEdit()
{
    if (m_showing)
        return;
    // Only what has a control changes; the blank-line flag keeps its value.
    m_mode.iconEmoji = m_icon->text();
    m_mode.name = m_name->text();
    m_mode.promptInstructions = m_instructions->toPlainText();
    m_mode.allowsRestructuring = m_restructuring->isChecked();
    // The whole mode goes out, not the one field that changed, so the receiver can replace its
    // entry as it is.
    Q_EMIT edited(m_mode);
}

void CustomModeRow::updateNote()
{
    const bool on = m_restructuring->isChecked();
    m_note->setText(on ? kRestructuringOn : kRestructuringOff);
    WindowText::setColour(m_note, on ? TextColour::Warning : TextColour::Secondary);
}

// Grows with its text between two and eight lines, then scrolls.
void CustomModeRow::fitInstructions()
{
    // Counts lines as they are wrapped on screen, not paragraphs: three paragraphs of which one
    // wraps onto two lines give 1 + 2 + 1 = 4. A block that has no layout or no lines yet counts
    // as one.
    const QFontMetrics metrics(m_instructions->font());
    int lines = 0;
    QTextDocument* document = m_instructions->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, kMinimumInstructionLines, kMaximumInstructionLines);
    // The frame and the document margin each take room above and below the text. Four lines at a
    // spacing of 18, with a frame of 1 and a margin of 4, make 4 * 18 + 2 + 8 = 82. Without this
    // part the last line would be cut off.
    const int frame = m_instructions->frameWidth() * 2 + int(document->documentMargin() * 2);
    m_instructions->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

// --- The window ---

CustomModeEditorWindow::CustomModeEditorWindow(Clock& clock, CustomModesAccess access, QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<CustomModeEditorModel>(clock, std::move(access)))
{
    // Only the fixed parts are built here. The rows come from rebuildRows(), which answers the
    // model's modesReplaced, and the model is first told to load in showEvent().
    setWindowTitle(QStringLiteral("Veskaro カスタムモード"));
    setFont(VeskaroFont::body());
    setMinimumSize(640, 420);
    resize(680, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(14, 10, 14, 10);
    contentColumn->setSpacing(0);

    auto* header = new QWidget(content);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 6);
    headerColumn->setSpacing(2);
    headerColumn->addWidget(WindowText::label(QStringLiteral("カスタムモード"), VeskaroFont::body(), header));
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("自分の用途に合わせた名前付きの整形モードを作れます。指示文はメニューで選んだときの整形スタイルとして効きます（忠実整形の原則・辞書の再適用・安全対策は全モードで変わりません）。"),
        header, true));
    contentColumn->addWidget(header);

    // A layout of its own between the header and the add button, so rebuildRows() can append rows
    // without working out where they belong.
    m_rowColumn = new QVBoxLayout;
    m_rowColumn->setSpacing(0);
    contentColumn->addLayout(m_rowColumn);

    // A raised button: flat, with its icon, it read as a line of text.
    m_add = new QPushButton(symbolIcon(QStringLiteral("list-add")), QStringLiteral("モードを追加"), content);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 6, 0, 0);
    addRow->addWidget(m_add);
    addRow->addStretch();
    contentColumn->addLayout(addRow);
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    contentColumn->addStretch();
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    column->addWidget(EditorFrame::divider(this));
    m_fileNote = EditorFrame::fileNote(*m_model, this);
    column->addWidget(m_fileNote);

    const EditorFrame::Footer footer = EditorFrame::footer(this, m_model->autosave());
    m_status = footer.status;
    column->addWidget(footer.widget);

    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model->addMode();
        // After the new row is laid out: show it and start on its name.
        QTimer::singleShot(0, this, [this] {
            if (m_rows.isEmpty())
                return;
            m_scroll->ensureWidgetVisible(m_rows.last());
            m_rows.last()->nameField()->setFocus();
        });
    });
    connect(m_model.get(), &CustomModeEditorModel::modesReplaced, this, &CustomModeEditorWindow::rebuildRows);
}

CustomModeEditorWindow::~CustomModeEditorWindow()
{
    // Closing without a close event (the program quits) still keeps the edits.
    m_model->flush();
}

void CustomModeEditorWindow::rebuildRows()
{
    // With an unchanged count the rows are refilled in place, which keeps focus, cursor and scroll
    // position. Any other count, say 3 rows for 4 modes after an addition, discards all rows and
    // builds them anew. Either way m_rows[i] stands for modes[i] afterwards, which the edits rely
    // on.
    const QList<CustomFormatMode>& modes = m_model->modes();
    if (m_rows.size() == modes.size()) {
        for (qsizetype i = 0; i < modes.size(); ++i)
            m_rows[i]->display(modes[i]);
        return;
    }
    // Deleting a widget also takes it out of its layout, so m_rowColumn is empty again before the
    // new rows go in. Pointers to old rows are invalid from here on.
    qDeleteAll(m_rows);
    m_rows.clear();
    for (qsizetype i = 0; i < modes.size(); ++i) {
        auto* row = new CustomModeRow(modes[i], m_scroll->widget());
        m_rowColumn->addWidget(row);
        m_rows.append(row);
        // The position is looked up when the edit arrives, since the model addresses modes by
        // index.
        connect(row, &CustomModeRow::edited, this, [this, row](const CustomFormatMode& mode) {
            m_model->updateMode(m_rows.indexOf(row), mode);
        });
        // Later, not inside the row's own click: the change rebuilds the rows.
        connect(row, &CustomModeRow::duplicateRequested, this, [this](const CustomFormatMode& mode) {
            // The mode is captured by value: the reference points into the row, which may be gone
            // when the timer fires. With the model as context, the call is dropped if the model is
            // destroyed first.
            QTimer::singleShot(0, m_model.get(), [model = m_model.get(), mode] { model->duplicate(mode); });
        });
        connect(row, &CustomModeRow::deleteRequested, this, [this](const CustomFormatMode& mode) {
            QTimer::singleShot(0, m_model.get(), [model = m_model.get(), mode] { model->remove(mode); });
        });
    }
}

void CustomModeEditorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes again whenever the window is hidden and reopened; loading belongs to the
    // first one.
    if (m_loaded)
        return;
    m_loaded = true;
    m_model->load();
}

void CustomModeEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This event comes on losing activation as well as on gaining it, and isActiveWindow() picks
    // out the gain. Before the first load there is nothing to compare with a change made
    // elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_loaded)
        m_model->followChangeBehind();
}

void CustomModeEditorWindow::closeEvent(QCloseEvent* event)
{
    // Pending edits are handed over before the window closes. The destructor flushes once more for
    // the ways out that send no close event.
    m_model->flush();
    QWidget::closeEvent(event);
}

CustomModeEditorWindow* makeCustomModeEditorWindow(Clock& clock, AppController& controller)
{
    // The window has no parent, so the caller owns it.
    return new CustomModeEditorWindow(clock, CustomModesAccess::of(controller));
}

} // namespace veskaro
