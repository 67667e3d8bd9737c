// SPDX-License-Identifier: MIT
// The feedback command's questions and alerts as modal message boxes: the
// first button is the default.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/sync/feedback_command.h"

namespace veskaro {

class FeedbackDialogs final : public FeedbackCommand::Dialogs {
public:
    explicit FeedbackDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    int ask(const QString& title, const QString& text, const QStringList& buttons, int escapeButton) override;
    void alert(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace veskaro
