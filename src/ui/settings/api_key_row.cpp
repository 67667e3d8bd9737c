// SPDX-License-Identifier: MIT
#include "ui/settings/api_key_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/settings/api_key_row_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_text.h"

namespace veskaro {

// Shows one API key in one of two states, stored or waiting for entry, and passes typing, saving
// and deleting on to the model. Each change of the field goes to the model's input at once, so
// save() is called without the text. The row doesn't switch state by itself: the model's changed
// signal leads to refresh(), which reads the state and shows the matching widgets. The
// constructor's own refresh() call comes last because it touches them all.
ApiKeyRow::ApiKeyRow(ApiKeyRowModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(WindowText::label(model.title(), VeskaroFont::body(), this));
    header->addStretch(1);
    // A check mark and the text, in the success colour.
    m_saved = new QWidget(this);
    auto* saved = new QHBoxLayout(m_saved);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(4);
    for (const QString& text : {QStringLiteral("✔"), QStringLiteral("保存済み")}) {
        QLabel* part = WindowText::label(text, VeskaroFont::secondary(), m_saved);
        WindowText::setColour(part, TextColour::Success);
        saved->addWidget(part);
    }
    m_delete = new QPushButton(QStringLiteral("削除"), this);
    // Deleting is destructive: drawn in the warning colour.
    WindowText::setColour(m_delete, TextColour::Error, QPalette::ButtonText);
    header->addWidget(m_saved);
    header->addWidget(m_delete);
    column->addLayout(header);

    m_entry = new QWidget(this);
    auto* entry = new QHBoxLayout(m_entry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(8);
    m_field = new QLineEdit(m_entry);
    // Masked; QLineEdit refuses to copy or drag the text of a password field.
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(QStringLiteral("APIキーを貼り付け"));
    m_field->setAccessibleName(model.title());
    m_save = new QPushButton(QStringLiteral("保存"), m_entry);
    entry->addWidget(m_field, 1);
    entry->addWidget(m_save);
    column->addWidget(m_entry);

    m_failure = WindowText::label(QString(), VeskaroFont::secondary(), this);
    m_failure->setWordWrap(true);
    WindowText::setColour(m_failure, QColor(Qt::red));
    column->addWidget(m_failure);

    // textChanged also fires when code sets the text, which is why refresh() blocks the field's
    // signals around setText().
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) { m_model.setInput(t); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_model.save(); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.save(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_model.deleteKey(); });
    connect(&model, &ApiKeyRowModel::changed, this, &ApiKeyRow::refresh);
    refresh();
}

void ApiKeyRow::refresh()
{
    const bool saved = m_model.isSaved();
    // The stored mark and the delete button show together, and the entry widgets show exactly when
    // they don't.
    m_saved->setVisible(saved);
    m_delete->setVisible(saved);
    m_entry->setVisible(!saved);
    // Written only when the two differ, as setText() moves the cursor to the end and drops the
    // undo history, which would disturb someone typing in the middle. They differ when the model's
    // input changed by some way other than this field.
    if (m_field->text() != m_model.input()) {
        const QSignalBlocker block(m_field);
        m_field->setText(m_model.input());
    }
    m_save->setEnabled(m_model.canSave());
    const auto& failure = m_model.failure();
    // With no failure the label is emptied and hidden, so an earlier message doesn't linger.
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
}

} // namespace veskaro
