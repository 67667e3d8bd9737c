// SPDX-License-Identifier: MIT
// The on-device models as rows of the settings' Recognition page and of the
// first-run checklist: name, size, state or progress, a failed download's
// reason in the warning colour, and the buttons that download (showing the
// size first) or try again, stop, choose and remove; under them
// 「ファイルから追加…」 with the reason a chosen file was refused. It only
// shows the manager's rows and forwards the clicks.
#pragma once

#include <map>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace veskaro {

class SpeechModelManager;

class SpeechModelList : public QWidget {
    Q_OBJECT
public:
    enum class Use {
        Settings,  // every model, with 使う and 削除
        Checklist, // the catalogue's models to fetch or add; choosing is the settings' work
    };
    explicit SpeechModelList(SpeechModelManager& models, Use use = Use::Settings, QWidget* parent = nullptr);

    void refresh();

    // The row's widgets, for tests and screenshots.
    [[nodiscard]] QPushButton* downloadButton(const QString& fileName) const;
    [[nodiscard]] QLabel* statusLabel(const QString& fileName) const;
    [[nodiscard]] QProgressBar* progressBar(const QString& fileName) const;
    [[nodiscard]] QLabel* errorLabel(const QString& fileName) const;
    [[nodiscard]] QPushButton* addFileButton() const { return m_addFile; }
    [[nodiscard]] QLabel* importErrorLabel() const { return m_importError; }

private:
    struct RowWidgets {
        QWidget* frame = nullptr;
        QLabel* title = nullptr;
        QLabel* status = nullptr;
        QLabel* error = nullptr;
        QProgressBar* bar = nullptr;
        QPushButton* download = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* use = nullptr;
        QPushButton* remove = nullptr;
    };
    RowWidgets& rowFor(const QString& fileName);

    SpeechModelManager& m_models;
    Use m_use;
    QVBoxLayout* m_layout;
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_addFile;
    QLabel* m_importError;
    QLabel* m_importNote; // the name a file added got, when not its own
    std::map<QString, RowWidgets> m_rows;
};

} // namespace veskaro
