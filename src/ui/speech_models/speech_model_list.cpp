// SPDX-License-Identifier: MIT
#include "ui/speech_models/speech_model_list.h"

#include <algorithm>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/speech_models/speech_model_manager.h"
#include "core/recognition/models/speech_model_install_error.h"
#include "ui/settings/settings_form.h"

namespace veskaro {

using State = SpeechModelRow::State;

SpeechModelList::SpeechModelList(SpeechModelManager& models, Use use, QWidget* parent)
    : QWidget(parent), m_models(models), m_use(use)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    m_layout->addLayout(m_rowsLayout);
    auto* buttons = new QHBoxLayout;
    m_addFile = new QPushButton(QStringLiteral("ファイルから追加…"), this);
    m_addFile->setAutoDefault(false);
    buttons->addWidget(m_addFile);
    buttons->addStretch(1);
    m_layout->addLayout(buttons);
    m_importError = SettingsForm::warning({}, this);
    m_layout->addWidget(m_importError);
    m_importNote = SettingsForm::hint({}, this);
    m_layout->addWidget(m_importNote);
    connect(m_addFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("音声モデルのファイルを選ぶ"), QString(),
                                                          QStringLiteral("whisper.cpp のモデル (*.bin);;すべてのファイル (*)"));
        if (!path.isEmpty())
            m_models.importFile(path);
    });
    connect(&m_models, &SpeechModelManager::changed, this, &SpeechModelList::refresh);
    refresh();
}

SpeechModelList::RowWidgets& SpeechModelList::rowFor(const QString& fileName)
{
    if (const auto it = m_rows.find(fileName); it != m_rows.end())
        return it->second;
    RowWidgets w;
    w.frame = new QWidget(this);
    auto* column = new QVBoxLayout(w.frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    w.title = new QLabel(w.frame);
    w.title->setTextFormat(Qt::PlainText);
    top->addWidget(w.title, 1);
    w.download = new QPushButton(w.frame);
    w.cancel = new QPushButton(QStringLiteral("中止"), w.frame);
    w.use = new QPushButton(QStringLiteral("使う"), w.frame);
    w.remove = new QPushButton(QStringLiteral("削除"), w.frame);
    for (QPushButton* button : {w.download, w.cancel, w.use, w.remove})
        top->addWidget(button);
    column->addLayout(top);
    w.bar = new QProgressBar(w.frame);
    w.bar->setTextVisible(false);
    w.bar->setMaximumHeight(8);
    column->addWidget(w.bar);
    w.status = new QLabel(w.frame);
    w.status->setTextFormat(Qt::PlainText);
    w.status->setWordWrap(true);
    w.status->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(w.status);
    w.error = SettingsForm::warning({}, w.frame);
    column->addWidget(w.error);
    m_rowsLayout->addWidget(w.frame);

    connect(w.download, &QPushButton::clicked, this, [this, fileName] { m_models.download(fileName); });
    connect(w.cancel, &QPushButton::clicked, this, [this] { m_models.cancelDownload(); });
    connect(w.use, &QPushButton::clicked, this, [this, fileName] { m_models.choose(fileName); });
    connect(w.remove, &QPushButton::clicked, this, [this, fileName] {
        // A model took minutes to fetch or find: removing it is asked for once more.
        const auto row = m_models.row(fileName);
        if (!row)
            return;
        const auto answer = QMessageBox::question(this, QStringLiteral("音声モデルを削除"),
                                                  SpeechModelManager::removeQuestion(*row),
                                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
            m_models.remove(fileName);
    });
    return m_rows.emplace(fileName, w).first->second;
}

void SpeechModelList::refresh()
{
    std::map<QString, bool> seen;
    const bool busy = m_models.isBusy();
    for (const SpeechModelRow& row : m_models.rows()) {
        if (m_use == Use::Checklist && !row.catalogued)
            continue;
        seen[row.fileName] = true;
        RowWidgets& w = rowFor(row.fileName);
        QString title = row.name + QStringLiteral("（") + formatModelBytes(row.sizeBytes) + QStringLiteral("）");
        if (row.recommended)
            title += QStringLiteral("　おすすめ");
        w.title->setText(title);
        w.status->setText(SpeechModelManager::statusText(row));
        const std::optional<QString> error = SpeechModelManager::failureText(row);
        w.error->setText(error.value_or(QString()));
        w.error->setVisible(error.has_value());
        const bool downloading = row.state == State::Downloading;
        w.bar->setVisible(downloading);
        if (downloading && row.progress) {
            w.bar->setRange(0, 1000);
            const qint64 total = std::max<qint64>(row.progress->totalBytes, 1);
            w.bar->setValue(row.progress->verifying ? 1000 : int(row.progress->receivedBytes * 1000 / total));
        }
        w.download->setText(SpeechModelManager::downloadLabel(row));
        w.download->setVisible(row.catalogued && row.state == State::Available);
        w.download->setEnabled(!busy && !m_models.folderAccess().problem());
        w.cancel->setVisible(downloading);
        w.cancel->setEnabled(!(row.progress && row.progress->verifying));
        const bool managing = m_use == Use::Settings;
        w.use->setVisible(row.state == State::Installed && !row.chosen && managing);
        w.remove->setVisible((row.state == State::Installed || row.state == State::Unusable) && managing);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second.frame->deleteLater();
        it = m_rows.erase(it);
    }
    m_addFile->setEnabled(!busy);
    m_importError->setText(m_models.importError().value_or(QString()));
    m_importError->setVisible(m_models.importError().has_value());
    SettingsForm::setOptionalText(m_importNote, m_models.importNote());
}

QLabel* SpeechModelList::errorLabel(const QString& fileName) const
{
    const auto it = m_rows.find(fileName);
    return it == m_rows.end() ? nullptr : it->second.error;
}

QPushButton* SpeechModelList::downloadButton(const QString& fileName) const
{
    const auto it = m_rows.find(fileName);
    return it == m_rows.end() ? nullptr : it->second.download;
}

QLabel* SpeechModelList::statusLabel(const QString& fileName) const
{
    const auto it = m_rows.find(fileName);
    return it == m_rows.end() ? nullptr : it->second.status;
}

QProgressBar* SpeechModelList::progressBar(const QString& fileName) const
{
    const auto it = m_rows.find(fileName);
    return it == m_rows.end() ? nullptr : it->second.bar;
}

} // namespace veskaro
