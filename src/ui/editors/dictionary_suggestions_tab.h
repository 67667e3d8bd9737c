// SPDX-License-Identifier: MIT
// The dictionary window's third tab, "登録候補（履歴から自動検出）": rules
// proposed from re-dictations in the history, each with its evidence and
// the buttons to register or dismiss it. The scan runs whenever the tab comes
// into view with nothing current to show. Everything it shows and does is
// DictionaryEditorModel's; the tab holds only widgets.
#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace veskaro {

class DictionaryEditorModel;
struct DictionarySuggestion;

class DictionarySuggestionsTab final : public QWidget {
    Q_OBJECT
public:
    enum class Content { Loading, List, Empty };

    explicit DictionarySuggestionsTab(DictionaryEditorModel& model, QWidget* parent = nullptr);

    [[nodiscard]] Content content() const;
    [[nodiscard]] QPushButton* rescanButton() const { return m_rescan; }
    [[nodiscard]] QWidget* headerBusy() const { return m_headerBusy; }
    [[nodiscard]] QLabel* emptyTitle() const { return m_emptyTitle; }
    [[nodiscard]] QLabel* emptyDetail() const { return m_emptyDetail; }
    [[nodiscard]] QWidget* emptyMark() const { return m_emptyMark; }
    // One row per suggestion shown, in order.
    [[nodiscard]] const QList<QWidget*>& rows() const { return m_rows; }

    // The row of one suggestion: its pair, evidence and first example, and
    // the "登録" / "却下" buttons (object names "accept" and "dismiss").
    [[nodiscard]] QWidget* suggestionRow(const DictionarySuggestion& suggestion, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    DictionaryEditorModel& m_model;
    QPushButton* m_rescan = nullptr;
    QWidget* m_headerBusy = nullptr;
    QStackedWidget* m_content = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QList<QWidget*> m_rows;
    QWidget* m_emptyMark = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
};

} // namespace veskaro
