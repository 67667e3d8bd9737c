// SPDX-License-Identifier: MIT
// The composition root: builds the real services and starts into the tray.
#include <QApplication>
#include <QTimer>

#include "core/audio/system_audio_muter.h"
#include "core/kit/clock.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/linux/pulse_system_audio_output.h"
#include "platform/linux/qtkeychain_secret_store.h"
#include "platform/linux/termination_signals.h"
#include "ui/tray_icon.h"

int main(int argc, char** argv)
{
    // Global hot keys, synthetic keys and the clipboard hand-off are X11's:
    // under a Wayland session run through XWayland rather than natively.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veskaro"));
    QApplication::setApplicationVersion(QStringLiteral(VESKARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("veskaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    using namespace veskaro;
    quitOnTerminationSignals(app);
    RealClock clock;
    DiagnosticLog::setClock(&clock);
    AppDataDirectory::ensure(AppDataDirectory::path());
    DiagnosticLog::write(QStringLiteral("起動: Veskaro %1").arg(QStringLiteral(VESKARO_VERSION)));

    // Sound muted for a recording of a run that ended without giving it back
    // (a crash, a kill) comes back now. Without such a note the sound server
    // is not even asked.
    PulseSystemAudioOutput audioOutput;
    SystemAudioMuter::restoreLeftover(audioOutput);
    SystemAudioMuter audioMuter(audioOutput);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&audioMuter] { audioMuter.restore(); });

    QtKeychainSecretStore secretStore;
    KeyRing::setStore(&secretStore);

    TrayIcon label;
    QObject::connect(&label, &TrayIcon::quitRequested, &app, &QApplication::quit);
    label.setToolTip(QStringLiteral("Veskaro"));

    // Tray hosts often start after the programs of a session: wait for one.
    QTimer trayWait;
    trayWait.setInterval(1000);
    auto showInTray = [&] {
        if (label.show()) {
            trayWait.stop();
            DiagnosticLog::write(QStringLiteral("トレイにアイコンを表示しました"));
        }
    };
    QObject::connect(&trayWait, &QTimer::timeout, &app, showInTray);
    if (!label.show()) {
        DiagnosticLog::write(QStringLiteral("トレイが見つかりません。トレイが使えるようになるまで待ちます"));
        trayWait.start();
    } else {
        DiagnosticLog::write(QStringLiteral("トレイにアイコンを表示しました"));
    }
    // Nothing is left to prepare on this platform before the first dictation.
    label.setSymbolName(QStringLiteral("mic"));

    const int code = app.exec();
    KeyRing::setStore(nullptr);
    DiagnosticLog::write(QStringLiteral("終了"));
    return code;
}
