// SPDX-License-Identifier: MIT
#include "ui/speech_model_list.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/speech_model_manager.h"
#include "core/recognition/speech_model_install_error.h"

namespace veskaro {

using State = SpeechModelRow::State;

SpeechModelList::SpeechModelList(SpeechModelManager& models, std::optional<QString> onlyFile, QWidget* parent)
    : QWidget(parent), m_models(models), m_onlyFile(std::move(onlyFile))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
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
    m_layout->addWidget(w.frame);

    connect(w.download, &QPushButton::clicked, this, [this, fileName] { m_models.download(fileName); });
    connect(w.cancel, &QPushButton::clicked, this, [this] { m_models.cancelDownload(); });
    connect(w.use, &QPushButton::clicked, this, [this, fileName] { m_models.choose(fileName); });
    connect(w.remove, &QPushButton::clicked, this, [this, fileName] {
        // A model took minutes to fetch: removing it is asked for once more.
        const auto answer = QMessageBox::question(
            this, QStringLiteral("音声モデルを削除"),
            QStringLiteral("「%1」をこの PC から削除しますか？ もう一度使うには、ダウンロードし直します。").arg(fileName),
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
        if (m_onlyFile && row.fileName != *m_onlyFile)
            continue;
        seen[row.fileName] = true;
        RowWidgets& w = rowFor(row.fileName);
        QString title = row.name + QStringLiteral("（") + formatModelBytes(row.sizeBytes) + QStringLiteral("）");
        if (row.recommended)
            title += QStringLiteral("　おすすめ");
        w.title->setText(title);
        w.status->setText(SpeechModelManager::statusText(row));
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
        w.use->setVisible(row.state == State::Installed && !row.chosen && !m_onlyFile);
        w.remove->setVisible((row.state == State::Installed || row.state == State::Unusable) && !m_onlyFile);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second.frame->deleteLater();
        it = m_rows.erase(it);
    }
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
