// SPDX-License-Identifier: MIT
// The row of one API key over ApiKeyRowModel: the service's name and, when a
// key is stored, "保存済み" and "削除"; otherwise a masked field and "保存".
// The field is masked and neither copies nor drags its text out; after a
// save it is emptied and hidden.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veskaro {

class ApiKeyRowModel;

class ApiKeyRow : public QWidget {
    Q_OBJECT
public:
    explicit ApiKeyRow(ApiKeyRowModel& model, QWidget* parent = nullptr);

    void refresh();

private:
    ApiKeyRowModel& m_model;
    QWidget* m_saved;
    QPushButton* m_delete;
    QWidget* m_entry;
    QLineEdit* m_field;
    QPushButton* m_save;
    QLabel* m_failure;
};

} // namespace veskaro
