// SPDX-License-Identifier: MIT
// The program's start: the command line answered or handed on, the one copy
// per session, then the program built over the real services and its event
// loop.
#include <QApplication>

#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/dbus/dbus_single_instance.h"
#include "platform/linux/process/termination_signals.h"
#include "platform/linux/whisper/passive_wait_at_start.h"
#include "ui/common/control_input_policy.h"
#include "ui/common/qt_translations.h"
#include "ui/composition/program.h"
#include "ui/composition/program_start.h"

int main(int argc, char** argv)
{
    if (const auto code = veskaro::endWithoutStarting(argc, argv))
        return *code;
    const QString launcher = veskaro::takeLauncher();

    // The windows are X11's, under a Wayland session on XWayland: there the
    // panels can be shown without ever taking the focus, and the tray is a
    // StatusNotifierItem either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    veskaro::ProgramGround ground;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veskaro"));
    QApplication::setApplicationVersion(QStringLiteral(VESKARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("jp.orvendel.veskaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    using namespace veskaro;
    installQtJapaneseTranslations(app);
    // Every window's combo boxes, spin boxes and sliders: the wheel scrolls
    // the page unless the control has the focus; Esc closes a drop-down only.
    const ControlInputPolicy controlInput;
    quitOnTerminationSignals(app);
    AppDataDirectory::ensure(AppDataDirectory::path());

    DBusSingleInstance instance(QStringLiteral("jp.orvendel.veskaro"));
    if (const auto code = yieldToRunningCopy(instance))
        return *code;
    DiagnosticLog::write(QStringLiteral("起動: Veskaro %1").arg(QStringLiteral(VESKARO_VERSION)));

    const Program program(ground, app, instance, launcher);
    return app.exec();
}
