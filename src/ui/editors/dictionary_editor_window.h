// SPDX-License-Identifier: MIT
// The dictionary window, "Veskaro 辞書": replacement rules on the tab
// "置換ルール" and reading-hint words on "認識ヒント", each with an add form
// that works from the keyboard above a list edited in place, and a footer
// with the save state, the CSV template export and "開いた時点に戻す".
// The rows and their saving belong to DictionaryEditorModel; the window
// holds only its form fields and display state.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "core/kit/clock.h"
#include "ui/common/single_window_host.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace veskaro {

class DictionaryEditorModel;
class DictionaryRulesTable;
class DictionarySuggestionsTab;
class DictionaryWordsTable;

class DictionaryEditorWindow final : public QWidget {
    Q_OBJECT
public:
    // The picker offers the first two; the suggestions tab opens only through showTab().
    enum class Tab { Rules, Words, Suggestions };

    DictionaryEditorWindow(Clock& clock, std::unique_ptr<DictionaryEditorModel> model, QWidget* parent = nullptr);
    ~DictionaryEditorWindow() override;

    [[nodiscard]] DictionaryEditorModel& model() const { return *m_model; }
    void showTab(Tab tab);

    [[nodiscard]] bool ruleFormReady() const;
    [[nodiscard]] bool wordFormReady() const;
    void commitRule();
    void commitWord();

    // The pieces a test drives or checks.
    [[nodiscard]] QLineEdit* patternField() const { return m_pattern; }
    [[nodiscard]] QLineEdit* replacementField() const { return m_replacement; }
    [[nodiscard]] QCheckBox* regexBox() const { return m_regex; }
    [[nodiscard]] QPushButton* addRuleButton() const { return m_addRule; }
    [[nodiscard]] QLabel* regexWarning() const { return m_regexWarning; }
    [[nodiscard]] QLineEdit* wordField() const { return m_word; }
    [[nodiscard]] QLineEdit* readingField() const { return m_reading; }
    [[nodiscard]] QPushButton* addWordButton() const { return m_addWord; }
    [[nodiscard]] QTableView* rulesList() const { return m_rulesList; }
    [[nodiscard]] QTableView* wordsList() const { return m_wordsList; }
    [[nodiscard]] QLabel* status() const { return m_status; }
    [[nodiscard]] QPushButton* revertButton() const { return m_revert; }
    [[nodiscard]] QLabel* fileNote() const { return m_fileNote; }
    [[nodiscard]] DictionaryRulesTable& rulesTable() const { return *m_rulesTable; }
    [[nodiscard]] DictionaryWordsTable& wordsTable() const { return *m_wordsTable; }
    [[nodiscard]] DictionarySuggestionsTab* suggestionsTab() const { return m_suggestionsTab; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Back in front after the user was elsewhere (perhaps editing the file).
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeRulesTab();
    QWidget* makeWordsTab();
    QWidget* makeFooter();
    QWidget* sortRow(bool rules);
    void updateRuleForm();
    void fillReading(const QString& word, const QString& candidate);
    void revealAndHighlight(const QUuid& id, bool rules);
    void exportCSVTemplate();

    Clock& m_clock;
    std::unique_ptr<DictionaryEditorModel> m_model;
    DictionaryRulesTable* m_rulesTable = nullptr;
    DictionaryWordsTable* m_wordsTable = nullptr;
    bool m_loaded = false;

    QButtonGroup* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    DictionarySuggestionsTab* m_suggestionsTab = nullptr;
    QLineEdit* m_pattern = nullptr;
    QLineEdit* m_replacement = nullptr;
    QCheckBox* m_regex = nullptr;
    QPushButton* m_addRule = nullptr;
    QLabel* m_regexWarning = nullptr;
    QLineEdit* m_word = nullptr;
    QLineEdit* m_reading = nullptr;
    QPushButton* m_addWord = nullptr;
    QString m_lastAutoReading;
    // The word whose reading m_lastAutoReading is.
    QString m_lastAutoReadingWord;
    QTableView* m_rulesList = nullptr;
    QTableView* m_wordsList = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_revert = nullptr;
    QLabel* m_fileNote = nullptr;
    // One per list: a row added on the other tab must not cancel this one's end.
    std::unique_ptr<ScheduledCall> m_rulesHighlightClear;
    std::unique_ptr<ScheduledCall> m_wordsHighlightClear;
};

// Keeps the window single: opening it again brings the open one forward.
using DictionaryEditorWindowHost = SingleWindowHost<DictionaryEditorWindow>;

} // namespace veskaro
