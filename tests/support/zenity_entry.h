// SPDX-License-Identifier: MIT
// A GTK entry (zenity's entry dialog) as another program's field, started on
// the display its environment names, ended with the test.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "core/platform/accessibility.h"
#include "support/headless_sway.h"
#include "support/wait.h"

namespace veskaro::testing {

class ZenityEntry {
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty(); }

    ZenityEntry(const QProcessEnvironment& environment, const QString& title)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=") + title});
        m_process.waitForStarted();
    }
    ~ZenityEntry()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    ZenityEntry(const ZenityEntry&) = delete;
    ZenityEntry& operator=(const ZenityEntry&) = delete;

    [[nodiscard]] qint32 pid() const { return qint32(m_process.processId()); }
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    // What the entry held when it closed (zenity prints it as Return or OK
    // closes it); empty when it did not close within `ms`.
    [[nodiscard]] QString output(int ms)
    {
        if (!m_process.waitForFinished(ms))
            return {};
        return QString::fromUtf8(m_process.readAllStandardOutput());
    }

    // The entry once its window has the compositor's focus and its field is
    // on the accessibility bus; null when either does not come in time.
    [[nodiscard]] AccessibleElementPtr waitForFocusedField(const HeadlessSway& sway, Accessibility& accessibility) const
    {
        if (m_process.state() != QProcess::Running || !sway.waitForFocus(pid()))
            return nullptr;
        AccessibleElementPtr entry;
        waitFor([&] { return (entry = accessibility.applicationFocusedElement(pid(), 500)) != nullptr; }, 10000);
        return entry;
    }

private:
    QProcess m_process;
};

} // namespace veskaro::testing
