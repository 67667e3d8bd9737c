// SPDX-License-Identifier: MIT
// The snippet window, "Veskaro 定型文": an add form that works from the
// keyboard (trigger, Enter, text, Enter) above a list edited in place, and a
// footer with the save state and "開いた時点に戻す". The rows and their saving
// belong to SnippetEditorModel; the window holds only its form and display state.
#pragma once

#include <memory>

#include <QWidget>

#include "core/kit/clock.h"
#include "ui/common/single_window_host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace veskaro {

class GrowingTextField;
class SnippetEditorModel;
class SnippetEditorTable;

class SnippetEditorWindow final : public QWidget {
    Q_OBJECT
public:
    SnippetEditorWindow(Clock& clock, std::unique_ptr<SnippetEditorModel> model, QWidget* parent = nullptr);
    ~SnippetEditorWindow() override;

    [[nodiscard]] SnippetEditorModel& model() const { return *m_model; }
    [[nodiscard]] bool snippetFormReady() const;
    void commitSnippet();

    // The pieces a test drives or checks.
    [[nodiscard]] QLineEdit* triggerField() const { return m_trigger; }
    [[nodiscard]] GrowingTextField* contentField() const { return m_content; }
    [[nodiscard]] QPushButton* addButton() const { return m_add; }
    [[nodiscard]] QComboBox* sortPicker() const { return m_sort; }
    [[nodiscard]] QLabel* kanaNote() const { return m_kanaNote; }
    [[nodiscard]] QLabel* emptyNote() const { return m_emptyNote; }
    [[nodiscard]] QTableView* list() const { return m_list; }
    [[nodiscard]] SnippetEditorTable& table() const { return *m_table; }
    [[nodiscard]] QLabel* status() const { return m_status; }
    [[nodiscard]] QPushButton* revertButton() const { return m_revert; }
    [[nodiscard]] QLabel* fileNote() const { return m_fileNote; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Back in front after the user was elsewhere (perhaps editing the file).
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    void updateList();
    void fitRows();
    void revealAndHighlight(const QUuid& id);

    Clock& m_clock;
    std::unique_ptr<SnippetEditorModel> m_model;
    SnippetEditorTable* m_table = nullptr;
    bool m_loaded = false;

    QLineEdit* m_trigger = nullptr;
    GrowingTextField* m_content = nullptr;
    QPushButton* m_add = nullptr;
    QComboBox* m_sort = nullptr;
    QLabel* m_kanaNote = nullptr;
    QLabel* m_emptyNote = nullptr;
    QTableView* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_revert = nullptr;
    QLabel* m_fileNote = nullptr;
    std::unique_ptr<ScheduledCall> m_highlightClear;
};

// Keeps the window single: opening it again brings the open one forward.
using SnippetEditorWindowHost = SingleWindowHost<SnippetEditorWindow>;

} // namespace veskaro
