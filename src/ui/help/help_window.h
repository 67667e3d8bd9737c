// SPDX-License-Identifier: MIT
// The single help window, "Veskaro 使い方". HelpWindowHost opens it (or
// brings it forward) for the program's one HelpNavigator; the window lives
// until it is closed, and a window opened later starts at the first page
// unless a request is waiting.
#pragma once

#include <QPointer>
#include <QWidget>

#include "helpkit/help_model.h"

class QAction;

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

class HelpWindowHost : public QObject {
    Q_OBJECT
public:
    // `sections` defaults to the built-in guide.
    explicit HelpWindowHost(HelpNavigator& navigator, QObject* parent = nullptr);
    HelpWindowHost(HelpNavigator& navigator, QList<HelpSection> sections, QObject* parent = nullptr);
    ~HelpWindowHost() override;

    // Opens the window, or brings the open one forward and activates it.
    void open();
    // The Help command, "Veskaro の使い方": opens the window without asking
    // for a page, so an open window stays where the user is reading.
    [[nodiscard]] QAction* makeHelpCommand(QObject* parent);
    // The open window; null while it is closed.
    [[nodiscard]] HelpWindow* window() const { return m_window; }

private:
    HelpNavigator& m_navigator;
    QList<HelpSection> m_sections;
    QPointer<HelpWindow> m_window;
};

} // namespace veskaro
