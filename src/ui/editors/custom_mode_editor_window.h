// SPDX-License-Identifier: MIT
// The custom-mode window, "Veskaro カスタムモード": one editor per mode (icon,
// name, instruction text, the restructuring switch with its warning), a
// button that adds a mode, the save state in the footer and, above it, where
// a copy of a file rewritten behind the window was kept. Every keystroke
// goes straight into CustomModeEditorModel's working copy; the window holds
// only its widgets.
#pragma once

#include <memory>

#include <QList>
#include <QWidget>

#include "app/editors/custom_mode_editor_model.h"
#include "core/kit/clock.h"
#include "ui/common/single_window_host.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veskaro {

class AppController;

// The editor of one mode.
class CustomModeRow final : public QWidget {
    Q_OBJECT
public:
    CustomModeRow(const CustomFormatMode& mode, QWidget* parent = nullptr);

    [[nodiscard]] CustomFormatMode mode() const { return m_mode; }
    // Shows a value that changed elsewhere without echoing it back as an edit.
    void display(const CustomFormatMode& mode);

    [[nodiscard]] QLineEdit* iconField() const { return m_icon; }
    [[nodiscard]] QLineEdit* nameField() const { return m_name; }
    [[nodiscard]] QPlainTextEdit* instructionsField() const { return m_instructions; }
    [[nodiscard]] QCheckBox* restructuringBox() const { return m_restructuring; }
    [[nodiscard]] QLabel* restructuringNote() const { return m_note; }
    [[nodiscard]] QPushButton* duplicateButton() const { return m_duplicate; }
    [[nodiscard]] QPushButton* deleteButton() const { return m_delete; }

    static constexpr int kMinimumInstructionLines = 2;
    static constexpr int kMaximumInstructionLines = 8;

Q_SIGNALS:
    void edited(const veskaro::CustomFormatMode& mode);
    void duplicateRequested(const veskaro::CustomFormatMode& mode);
    void deleteRequested(const veskaro::CustomFormatMode& mode);

private:
    void takeEdit();
    void updateNote();
    void fitInstructions();

    CustomFormatMode m_mode;
    bool m_showing = false;
    QLineEdit* m_icon = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    QCheckBox* m_restructuring = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_duplicate = nullptr;
    QPushButton* m_delete = nullptr;
};

class CustomModeEditorWindow final : public QWidget {
    Q_OBJECT
public:
    CustomModeEditorWindow(Clock& clock, CustomModesAccess access, QWidget* parent = nullptr);
    ~CustomModeEditorWindow() override;

    [[nodiscard]] CustomModeEditorModel& model() const { return *m_model; }
    [[nodiscard]] const QList<CustomModeRow*>& rows() const { return m_rows; }
    [[nodiscard]] QPushButton* addButton() const { return m_add; }
    [[nodiscard]] QLabel* status() const { return m_status; }
    // Where a copy of a file rewritten behind the window was kept.
    [[nodiscard]] QLabel* fileNote() const { return m_fileNote; }
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildRows();

    std::unique_ptr<CustomModeEditorModel> m_model;
    bool m_loaded = false;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QList<CustomModeRow*> m_rows;
    QPushButton* m_add = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_fileNote = nullptr;
};

// Builds the window over the controller's list, as the scene opens it.
[[nodiscard]] CustomModeEditorWindow* makeCustomModeEditorWindow(Clock& clock, AppController& controller);

using CustomModeEditorWindowHost = SingleWindowHost<CustomModeEditorWindow>;

} // namespace veskaro
