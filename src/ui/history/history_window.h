// SPDX-License-Identifier: MIT
// The recording-history window, "録音履歴": the newest recordings with their
// date, privacy badge and text, a search field, and per row play, copy,
// reveal and delete; below, the count, delete-all, open-folder and refresh.
// Everything behind the buttons is HistoryModel's; the window shows its state.
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "ui/common/single_window_host.h"

#include "app/history/history_model.h"
#include "app/history/history_view_state.h"

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace veskaro {

// The badge of one recording's privacy: a coloured square with its icon and
// the short label; the whole badge explains itself in its tooltip.
class HistoryPrivacyBadge : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPrivacyBadge(const HistoryPrivacy& privacy, QWidget* parent = nullptr);
    [[nodiscard]] static QColor colour(HistoryPrivacy::Kind kind);
    [[nodiscard]] QColor squareColour() const { return colour(m_privacy.kind()); }

private:
    HistoryPrivacy m_privacy;
};

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // What the window needs beyond the model: the controller's copy-on-open
    // note.
    struct Hooks {
        std::function<void()> closed; // drop the note and any note still being prepared
    };

    HistoryWindow(HistoryModel::Services services, Hooks hooks, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    [[nodiscard]] HistoryModel& model() const { return *m_model; }
    // The controller's note on what opening the window copied; absent hides it.
    void setCopyNote(const std::optional<QString>& note);
    // The entries shown: the model's, filtered by the search field.
    [[nodiscard]] const QList<HistoryModel::Entry>& shownEntries() const { return m_shown; }
    // Asks before removing everything; the dialog is open until answered.
    QMessageBox* confirmDeleteAll();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A row as built, so that a rebuild keeps the rows that did not change.
    struct BuiltRow {
        QWidget* widget = nullptr;
        HistoryModel::Entry entry;
        QList<HistoryViewState::Button> buttons;
    };

    void scheduleRebuild();
    void rebuild();
    void placeRows(qsizetype from, quint64 generation);
    QWidget* makeRow(const HistoryModel::Entry& entry, const QList<HistoryViewState::Button>& buttons);
    [[nodiscard]] QList<HistoryViewState::Button> buttonsFor(const HistoryModel::Entry& entry) const;
    void scrollToNewest();

    HistoryModel* m_model;
    Hooks m_hooks;
    QList<HistoryModel::Entry> m_shown;
    QLineEdit* m_search;
    QStackedWidget* m_stack;
    QLabel* m_emptyLabel;
    QScrollArea* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QLabel* m_recognitionNote = nullptr;
    QLabel* m_copiedNote = nullptr; // a row's text just copied
    QLabel* m_copyNote;
    QLabel* m_count;
    QPushButton* m_deleteAll;
    QPushButton* m_refresh;
    QLabel* m_badgeNote;
    QPointer<QMessageBox> m_confirm;
    bool m_rebuildPending = false;
    quint64 m_rowsGeneration = 0; // a rebuild stops the batches of the previous one
    QHash<QString, BuiltRow> m_builtRows;  // by entry id, those in the list
    QHash<QString, BuiltRow> m_spareRows;  // of the last rebuild, not yet placed again
};

using HistoryWindowHost = SingleWindowHost<HistoryWindow>;

} // namespace veskaro
