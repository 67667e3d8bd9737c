// SPDX-License-Identifier: MIT
// Opens a single-instance window: builds it on first use (and again after it
// was closed), otherwise brings the open one forward. A closed window is
// deleted, so the next one starts with fresh state.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

namespace veskaro {

template <class Window>
class SingleWindowHost : public QObject {
public:
    using Factory = std::function<Window*()>;
    explicit SingleWindowHost(Factory factory, QObject* parent = nullptr) : QObject(parent), m_factory(std::move(factory)) {}
    ~SingleWindowHost() override { delete m_window.data(); }

    void open()
    {
        if (!m_window) {
            m_window = m_factory();
            m_window->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // The open window; null while it is closed.
    [[nodiscard]] Window* window() const { return m_window; }

private:
    Factory m_factory;
    QPointer<Window> m_window;
};

} // namespace veskaro
