// SPDX-License-Identifier: MIT
#include "ui/editors/dictionary_editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/dictionary_editor_tables.h"
#include "core/kit/text.h"
#include "ui/common/dialog_placement.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"
#include "ui/editors/dictionary_suggestions_tab.h"
#include "ui/editors/editor_frame.h"

namespace veskaro {

namespace {

// A tab: a header block (title, explanation, then what the caller adds)
// above the list the caller adds to `column`.
struct TabScaffold {
    // Borrowed pointers: the header and both layouts belong to `tab` through Qt's parent chain and
    // die with it.
    QWidget* tab;
    QVBoxLayout* column;
    QWidget* header;
    QVBoxLayout* headerColumn;
};

// The header is not yet in `column` when this returns. The caller fills it, then adds it, a
// divider and the list, in that order from top to bottom.
TabScaffold tabScaffold(QWidget* parent, const QString& title, const QString& explanation)
{
    auto* tab = new QWidget(parent);
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(tab);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 10, 12, 10);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(WindowText::label(title, VeskaroFont::body(), header));
    headerColumn->addWidget(WindowText::secondary(explanation, header, true));
    return {tab, column, header, headerColumn};
}

const QString kPatternPlaceholder = QStringLiteral("誤認識される表記（例: ヴェスカロ）");
const QString kReplacementPlaceholder = QStringLiteral("正しい表記（例: Veskaro）");
const QString kRegexTooltip = QStringLiteral("「A|B|C」のように | で区切ると複数の表記をまとめて置換できます");

} // namespace

DictionaryEditorWindow::DictionaryEditorWindow(Clock& clock, std::unique_ptr<DictionaryEditorModel> model,
                                               QWidget* parent)
    : QWidget(parent), m_clock(clock), m_model(std::move(model))
{
    setWindowTitle(QStringLiteral("Veskaro 辞書"));
    // Set before the first load, so it holds for whatever is written during the window's life.
    m_model->writeInBackground();
    setFont(VeskaroFont::body());
    setMinimumSize(640, 440);
    resize(680, 500);

    // Both tables must exist before the tabs are made, because makeRulesTab() and makeWordsTab()
    // hand them to their views. They work on the model by reference, so the model passed in must
    // not be null.
    m_rulesTable = new DictionaryRulesTable(*m_model, this);
    m_wordsTable = new DictionaryWordsTable(*m_model, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The tab picker: two segments; the suggestions have none.
    auto* picker = new QWidget(this);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(10, 8, 10, 8);
    pickerRow->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    auto* segments = new QWidget(picker);
    segments->setMaximumWidth(340);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    for (const auto& [label, tab] : {std::pair{QStringLiteral("置換ルール"), Tab::Rules},
                                     std::pair{QStringLiteral("認識ヒント"), Tab::Words}}) {
        auto* segment = new QPushButton(label, segments);
        segment->setCheckable(true);
        segmentRow->addWidget(segment);
        // The button's id is the tab's number, which showTab() uses both to find the segment and
        // as the page index in the stack.
        m_tabs->addButton(segment, int(tab));
    }
    m_tabs->button(int(Tab::Rules))->setChecked(true);
    pickerRow->addStretch();
    // The segments may grow to 340 and the stretches on both sides share the rest, which centres
    // them. At the minimum width of 640, less 20 of margins, 280 is left over: 140 on each side.
    pickerRow->addWidget(segments, 1);
    pickerRow->addStretch();
    column->addWidget(picker);
    column->addWidget(EditorFrame::divider(this));

    m_stack = new QStackedWidget(this);
    // The pages must go in by the order of the Tab values, since showTab() turns a tab straight
    // into a stack index.
    m_stack->addWidget(makeRulesTab());
    m_stack->addWidget(makeWordsTab());
    m_suggestionsTab = new DictionarySuggestionsTab(*m_model, m_stack);
    m_stack->addWidget(m_suggestionsTab);
    column->addWidget(m_stack, 1);
    column->addWidget(EditorFrame::divider(this));
    m_fileNote = EditorFrame::fileNote(*m_model, this);
    column->addWidget(m_fileNote);
    column->addWidget(makeFooter());

    // idClicked comes from a click and not from setChecked(), so showTab() can check a segment
    // without calling itself again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { showTab(Tab(id)); });
}

DictionaryEditorWindow::~DictionaryEditorWindow()
{
    // Closing without a close event (the program quits) still keeps the edits.
    m_model->flush();
}

void DictionaryEditorWindow::showTab(Tab tab)
{
    if (QAbstractButton* segment = m_tabs->button(int(tab))) {
        segment->setChecked(true);
    } else if (QAbstractButton* checked = m_tabs->checkedButton()) {
        // No segment stands for this tab: none shows as chosen.
        m_tabs->setExclusive(false);
        // An exclusive group refuses to uncheck its chosen button, so exclusivity is lifted for
        // this one call and restored right after it.
        checked->setChecked(false);
        m_tabs->setExclusive(true);
    }
    m_stack->setCurrentIndex(int(tab));
}

QWidget* DictionaryEditorWindow::makeRulesTab()
{
    const TabScaffold parts = tabScaffold(this, QStringLiteral("置換ルール（必ず適用されます）"),
                                          QStringLiteral("認識と整形のあと、左の表記を右の表記に確実に置き換えます。固有名詞・同音異義語向け。「正規表現」は普段オフでOK（複数の言い方を半角「|」でまとめたいときだけオン。「.」「(」等の記号を含む語ではオフのままに）。"));
    QWidget* tab = parts.tab;
    QVBoxLayout* column = parts.column;
    QWidget* header = parts.header;
    QVBoxLayout* headerColumn = parts.headerColumn;

    auto* form = new QHBoxLayout;
    form->setSpacing(8);
    m_pattern = new QLineEdit(header);
    WindowText::setPlaceholder(m_pattern, kPatternPlaceholder);
    m_replacement = new QLineEdit(header);
    WindowText::setPlaceholder(m_replacement, kReplacementPlaceholder);
    m_regex = new QCheckBox(QStringLiteral("正規表現"), header);
    m_regex->setToolTip(kRegexTooltip);
    m_addRule = EditorFrame::addButton(QStringLiteral("両方の欄を埋めると追加できます（右の欄でEnterでも追加）"), header);
    auto* arrow = WindowText::secondary(QStringLiteral("→"), header);
    form->addWidget(m_pattern, 1);
    form->addWidget(arrow);
    form->addWidget(m_replacement, 1);
    form->addWidget(m_regex);
    form->addWidget(m_addRule);
    headerColumn->addLayout(form);

    m_regexWarning = new QLabel(header);
    m_regexWarning->setWordWrap(true);
    m_regexWarning->setFont(VeskaroFont::secondary());
    // Text in a warning that looks like markup shows as it was typed.
    m_regexWarning->setTextFormat(Qt::PlainText);
    WindowText::setColour(m_regexWarning, TextColour::Warning);
    m_regexWarning->hide();
    headerColumn->addWidget(m_regexWarning);
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("入力のコツ: 左の欄でEnter→右の欄へ、右の欄でEnterで追加。追加後もカーソルは左欄に戻るので、Enter連打で次々に登録できます。"), header, true));
    headerColumn->addWidget(sortRow(true));
    column->addWidget(header);
    column->addWidget(EditorFrame::divider(tab));

    m_rulesList = EditorFrame::list(m_rulesTable, tab);
    auto* headerView = m_rulesList->horizontalHeader();
    // The two texts share the width left over by the other columns, which fit their contents, and
    // by the group column, which keeps a fixed 130.
    headerView->setSectionResizeMode(DictionaryRulesTable::Pattern, QHeaderView::Stretch);
    headerView->setSectionResizeMode(DictionaryRulesTable::Replacement, QHeaderView::Stretch);
    for (int c : {int(DictionaryRulesTable::Arrow), int(DictionaryRulesTable::Regex), int(DictionaryRulesTable::Warning),
                  int(DictionaryRulesTable::Enabled), int(DictionaryRulesTable::Delete)})
        headerView->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    headerView->setSectionResizeMode(DictionaryRulesTable::Group, QHeaderView::Fixed);
    headerView->resizeSection(DictionaryRulesTable::Group, 130);
    connect(m_rulesList, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // A click elsewhere in the row does nothing here. The row number is just a place in the
        // present sort order, so it is turned into the rule's id before the removal.
        if (index.column() == DictionaryRulesTable::Delete)
            m_model->removeRule(m_rulesTable->idAt(index.row()));
    });
    column->addWidget(m_rulesList, 1);

    // All three inputs lead to the same update, as the warning depends on pattern and checkbox
    // together. When commitRule() clears the fields it passes through here too, which disables the
    // add button again.
    connect(m_pattern, &QLineEdit::textChanged, this, &DictionaryEditorWindow::updateRuleForm);
    connect(m_replacement, &QLineEdit::textChanged, this, &DictionaryEditorWindow::updateRuleForm);
    connect(m_regex, &QCheckBox::toggled, this, &DictionaryEditorWindow::updateRuleForm);
    connect(m_pattern, &QLineEdit::returnPressed, m_replacement, [this] { m_replacement->setFocus(); });
    // Enter reaches commitRule() even while the add button is disabled, which is why commitRule()
    // checks the fields itself.
    connect(m_replacement, &QLineEdit::returnPressed, this, &DictionaryEditorWindow::commitRule);
    connect(m_addRule, &QPushButton::clicked, this, &DictionaryEditorWindow::commitRule);
    return tab;
}

QWidget* DictionaryEditorWindow::makeWordsTab()
{
    const TabScaffold parts = tabScaffold(this, QStringLiteral("認識ヒント"),
                                          QStringLiteral("登録した表記は、文章を整形するときに「この表記を正とする」語として使われます（設定 →「整形」の「AI整形」がオンで、整形が実際に行われたときだけ。整形されないときは 設定 →「整形」と「上級設定」に理由が出ます）。新しく作った言葉や社名の書き方をそろえたいときに効きます。聞き取りそのものが良くなるとは限らないので、必ずその表記にしたい語は「置換ルール」タブへ。「読み（かな・任意）」はオンデバイスの聞き取りの手がかりにいつも使います（クラウド認識・置換・整形には使いません）。漢字を入れると読みを自動で下書きします（違うときは直してください）。"));
    QWidget* tab = parts.tab;
    QVBoxLayout* column = parts.column;
    QWidget* header = parts.header;
    QVBoxLayout* headerColumn = parts.headerColumn;
    auto* form = new QHBoxLayout;
    form->setSpacing(8);
    m_word = new QLineEdit(header);
    WindowText::setPlaceholder(m_word, QStringLiteral("正しい表記（例: 腎盂腎炎）"));
    m_reading = new QLineEdit(header);
    m_reading->setMaximumWidth(260);
    WindowText::setPlaceholder(m_reading, QStringLiteral("読み（かな・任意 例: じんうじんえん）"));
    m_reading->setToolTip(DictionaryWordsTable::kReadingTooltip);
    m_addWord = EditorFrame::addButton(QStringLiteral("表記を入れると追加できます（Enterでも追加）。読みは任意です。"), header);
    form->addWidget(m_word, 1);
    form->addWidget(m_reading, 1);
    form->addWidget(m_addWord);
    headerColumn->addLayout(form);
    headerColumn->addWidget(WindowText::secondary(
        QStringLiteral("入力のコツ: 表記を入れてEnterで追加（読みは任意）。カーソルは表記欄に残るので、Enter連打で次々に登録できます。読みも付けたいときは読み欄へ入れてから追加してください。"), header, true));
    headerColumn->addWidget(sortRow(false));
    column->addWidget(header);
    column->addWidget(EditorFrame::divider(tab));

    m_wordsList = EditorFrame::list(m_wordsTable, tab);
    auto* headerView = m_wordsList->horizontalHeader();
    headerView->setSectionResizeMode(DictionaryWordsTable::Word, QHeaderView::Stretch);
    headerView->setSectionResizeMode(DictionaryWordsTable::Reading, QHeaderView::Fixed);
    headerView->resizeSection(DictionaryWordsTable::Reading, 200);
    headerView->setSectionResizeMode(DictionaryWordsTable::Delete, QHeaderView::ResizeToContents);
    connect(m_wordsList, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // As in the rules list, the clicked row is turned into an id, because the display order is
        // not the stored one.
        if (index.column() == DictionaryWordsTable::Delete)
            m_model->removeWord(m_wordsTable->idAt(index.row()));
    });
    column->addWidget(m_wordsList, 1);

    // Each change of the word asks the model for its reading. The answer comes back later through
    // readingReady, so typing does not wait for it.
    connect(m_word, &QLineEdit::textChanged, this, [this](const QString& word) {
        m_addWord->setEnabled(wordFormReady());
        m_model->requestReading(word);
    });
    connect(m_model.get(), &DictionaryEditorModel::readingReady, this, [this](const QString& word, const QString& reading) {
        // An answer may arrive after the word has moved on. If 腎盂 has become 腎盂腎炎 meanwhile, the
        // reading for 腎盂 no longer matches the field and is dropped. The same goes for an answer
        // that comes after commitWord() has emptied the field.
        if (word == m_word->text())
            fillReading(word, reading);
    });
    // Enter in either field adds the word, since the reading is optional.
    connect(m_word, &QLineEdit::returnPressed, this, &DictionaryEditorWindow::commitWord);
    connect(m_reading, &QLineEdit::returnPressed, this, &DictionaryEditorWindow::commitWord);
    connect(m_addWord, &QPushButton::clicked, this, &DictionaryEditorWindow::commitWord);
    return tab;
}

QWidget* DictionaryEditorWindow::sortRow(bool rules)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("並び順"), row));
    auto* picker = new QComboBox(row);
    // Each item carries its sort order as data, so the handler below does not depend on the
    // position of the items in the list.
    picker->addItem(QStringLiteral("登録が古い順"), int(EditorSortOrder::OldestFirst));
    picker->addItem(QStringLiteral("登録が新しい順"), int(EditorSortOrder::NewestFirst));
    picker->addItem(QStringLiteral("五十音順"), int(EditorSortOrder::Kana));
    // Index 1 is newest first. It is set before the handler is connected, so this first choice is
    // shown but not sent to the model.
    picker->setCurrentIndex(1);
    picker->setToolTip(QStringLiteral("並び替えは表示だけに効きます（保存される順序は登録順のまま変わりません）"));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* note = WindowText::secondary(QStringLiteral("漢字は読み順にならない場合があります"), row);
    note->hide();
    layout->addWidget(picker);
    layout->addWidget(note);
    layout->addStretch();
    // `rules` decides which list and which sort setting the picker controls. The list pointer is
    // read when the choice changes and not captured here, because both tabs call sortRow() before
    // they create their list.
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, note, rules] {
        const auto order = EditorSortOrder(picker->currentData().toInt());
        // The note on kanji matters for the kana order alone and stays hidden for the other two.
        note->setVisible(order == EditorSortOrder::Kana);
        if (rules)
            m_model->setRuleSort(order);
        else
            m_model->setWordSort(order);
        // After the list has taken the new order.
        QTableView* list = rules ? m_rulesList : m_wordsList;
        QTimer::singleShot(0, list, [list] {
            // An empty list has no row to scroll to.
            if (list->model()->rowCount() > 0)
                list->scrollToTop();
        });
    });
    return row;
}

QWidget* DictionaryEditorWindow::makeFooter()
{
    auto* exportButton = new QPushButton(QStringLiteral("CSVテンプレートを書き出す…"), this);
    exportButton->setToolTip(
        QStringLiteral("記入例入りのCSVを書き出します。スプレッドシートで一括編集して「ファイルから読み込む」で戻せます。"));
    m_revert = new QPushButton(QStringLiteral("開いた時点に戻す"), this);
    connect(exportButton, &QPushButton::clicked, this, &DictionaryEditorWindow::exportCSVTemplate);
    connect(m_revert, &QPushButton::clicked, this, [this] { m_model->revert(); });
    // The footer takes the model's autosave for its save state, lays out the two buttons and
    // returns the status label, which is kept for status().
    const EditorFrame::Footer footer = EditorFrame::footer(this, m_model->autosave(), {exportButton, m_revert});
    m_status = footer.status;
    return footer.widget;
}

bool DictionaryEditorWindow::ruleFormReady() const
{
    // Blanks alone do not count as text: a pattern of two spaces with the replacement "Veskaro" is
    // not ready. The trimming is for this test; commitRule() passes the texts on as typed.
    return !text::trimmedWhitespace(m_pattern->text()).isEmpty() &&
           !text::trimmedWhitespace(m_replacement->text()).isEmpty();
}

bool DictionaryEditorWindow::wordFormReady() const
{
    return !text::trimmedWhitespace(m_word->text()).isEmpty();
}

void DictionaryEditorWindow::updateRuleForm()
{
    m_addRule->setEnabled(ruleFormReady());
    // The warning informs without blocking: whether the rule can be added depends on
    // ruleFormReady() alone. No value means there is nothing to warn about, and the hidden label
    // then takes up no height in the header.
    const std::optional<QString> warning = m_model->ruleWarning(m_pattern->text(), m_regex->isChecked());
    m_regexWarning->setText(warning ? QStringLiteral("⚠ ") + *warning : QString());
    m_regexWarning->setVisible(warning.has_value());
}

void DictionaryEditorWindow::commitRule()
{
    if (!ruleFormReady())
        return;
    auto row = m_model->newRule(m_pattern->text(), m_replacement->text(), m_regex->isChecked());
    // The id is copied first because the row is moved into the model on the next line, and it is
    // needed at the end to find the new row.
    const QUuid id = row.id;
    m_model->appendRule(std::move(row));
    m_pattern->clear();
    m_replacement->clear();
    // Each new rule starts as plain text, even if the one before was a regular expression.
    m_regex->setChecked(false);
    // Back to the left field, so the next rule can be typed at once. Enter there leads to the
    // right field, and Enter there back to this method.
    m_pattern->setFocus();
    revealAndHighlight(id, true);
}

// The reading follows the word only while the field still holds what was
// filled in last; a reading the user typed or changed stays.
void DictionaryEditorWindow::fillReading(const QString& word, const QString& candidate)
{
    // At first both are empty, so an untouched field takes the first reading. If it holds じんう from
    // the last answer, じんうじんえん replaces it; if the user has changed it to じん, the two differ and
    // じん stays.
    if (m_reading->text() == m_lastAutoReading)
        m_reading->setText(candidate);
    // Remembered even when the field was left alone. Together with the word below it tells
    // commitWord() whether the reading in the field belongs to the word now being added.
    m_lastAutoReading = candidate;
    m_lastAutoReadingWord = word;
}

void DictionaryEditorWindow::commitWord()
{
    if (!wordFormReady())
        return;
    // Enter right after typing, as the tip has it, comes before the reading
    // of this word does (it follows a pause in typing): unless the user typed
    // a reading, the row gets the reading of its own word, never an earlier
    // word's left in the field.
    const bool readingToCome =
        m_reading->text() == m_lastAutoReading && m_lastAutoReadingWord != m_word->text();
    // For 腎盂腎炎 and an immediate Enter, field and last reading are both empty and the last word is
    // not this one, so the row starts without a reading. Once the answer for this word is in, or
    // the user has typed a reading, the field's text is used.
    auto row = m_model->newWord(m_word->text(), readingToCome ? QString() : m_reading->text());
    const QUuid id = row.id;
    // The model then looks up the reading for this row by itself; the form is cleared below and
    // can take the next word meanwhile.
    if (readingToCome)
        m_model->appendWordLookingUpReading(std::move(row));
    else
        m_model->appendWord(std::move(row));
    // This fires textChanged, which disables the add button.
    m_word->clear();
    m_reading->clear();
    // Must be reset along with the field. Otherwise the empty field would differ from the old
    // reading, look like the user's own choice, and fillReading() would not fill it for the next
    // word.
    m_lastAutoReading.clear();
    // If the word stayed, typing the same one again with a quick Enter would pass for a word whose
    // reading had already come, and the row would be added with none.
    m_lastAutoReadingWord.clear();
    m_word->setFocus();
    revealAndHighlight(id, false);
}

void DictionaryEditorWindow::revealAndHighlight(const QUuid& id, bool rules)
{
    // Rules and words each have their own list, table and highlight state, so a highlight in one
    // tab does not disturb the other's. The cast gives both branches of the choice the common type
    // EditorTable. The row must already be in the model, as it is looked up by id.
    EditorFrame::revealAndHighlight(rules ? m_rulesList : m_wordsList,
                                    rules ? static_cast<EditorTable&>(*m_rulesTable) : *m_wordsTable, id, m_clock,
                                    rules ? m_rulesHighlightClear : m_wordsHighlightClear,
                                    QAbstractItemView::PositionAtBottom);
}

void DictionaryEditorWindow::exportCSVTemplate()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("辞書CSVテンプレートを書き出す"),
        QDir(DialogPlacement::startFolder(DialogPlacement::StartFolder::Documents))
            .filePath(QStringLiteral("Veskaro辞書テンプレート.csv")),
        QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // A returned text is the reason for the failure, shown as the detail of the alert; no value
    // means the file was written.
    if (const std::optional<QString> failure = DictionaryEditorModel::exportCSVTemplate(path)) {
        QMessageBox alert(QMessageBox::Warning, QString(), QStringLiteral("テンプレートを書き出せませんでした"),
                          QMessageBox::Ok, this);
        alert.setInformativeText(*failure);
        alert.exec();
        return;
    }
    // Opens the folder that holds the new file, not the file itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DictionaryEditorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    m_model->load();
    // Has to follow load(), so that the order is taken from the loaded entries and not from an
    // empty model.
    m_model->freezeNewestFirstOrder();
}

void DictionaryEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Acts when the window gains activation, not when it loses it, and not before the first load
    // has given the model something to compare.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_loaded)
        m_model->followChangeBehind();
}

void DictionaryEditorWindow::closeEvent(QCloseEvent* event)
{
    // Hands over pending edits while closing; the destructor repeats it for an end without a close
    // event.
    m_model->flush();
    QWidget::closeEvent(event);
}

} // namespace veskaro
