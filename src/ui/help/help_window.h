// SPDX-License-Identifier: MIT
// The help window, "Veskaro 使い方", over the program's one HelpNavigator.
// The scene registry keeps it single (scene "help"); a window opened anew
// starts at the first page unless a request is waiting.
#pragma once

#include <QWidget>

#include "helpkit/help_model.h"

namespace veskaro {

class HelpNavigator;
class HelpView;
class HelpViewModel;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(HelpNavigator& navigator, QList<HelpSection> sections, QWidget* parent = nullptr);

    [[nodiscard]] HelpViewModel& model() const { return *m_model; }
    [[nodiscard]] HelpView& view() const { return *m_view; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    HelpViewModel* m_model;
    HelpView* m_view;
};

} // namespace veskaro
