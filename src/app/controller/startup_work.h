// SPDX-License-Identifier: MIT
// What runs once at start and when the desktop, the models or the engine
// choice change: the on-device recogniser prepared (and warmed up) only while
// it is in force, and its model given back while it is not (also after a
// dictation or a file rescue that had to load it),
// the history past its retention removed, stale upload files removed, the
// Accessibility prompt unless the setup window explains it, and the
// refresh when the application becomes active. The status it sets is only
// one no dictation owns: a recording started meanwhile keeps its own.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/dictation/dictation_status.h"

namespace veskaro {

class AppSettings;
class Clock;
class EngineRegistry;
class DictationPolicy;
class FirstRunSetupPresenter;
class KeyBindings;
struct ControllerServices;

class StartupWork final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        const ControllerServices& services;
        const AppSettings& settings;
        const DictationPolicy& policy;
        Clock& clock;
        QString historyFolder;
        FirstRunSetupPresenter& setupPresenter;
        KeyBindings& keys;
        const EngineRegistry& recognisers;
        std::function<const DictationStatus&()> status;
        std::function<void(const DictationStatus&)> setStatus;
    };

    explicit StartupWork(Dependencies dependencies, QObject* parent = nullptr);

    // The work of the start; each piece re-checks this object after every wait.
    void run();
    [[nodiscard]] bool isEnginePreparing() const { return m_enginePreparing; }
    // Prepares the on-device recogniser when it is in force and not ready yet;
    // otherwise only sets the idle status that says what is missing.
    void prepareOnDeviceIfChosen();

    // The engine setting was assigned (`switched`: to another engine).
    void engineChoiceChanged(bool switched);
    // Privacy mode was turned on or off.
    void privacyModeChanged();
    // A dictation ended: its finish, its cancel or a start that failed; or a
    // file's rescue on the device.
    void dictationEnded();

public Q_SLOTS:
    // A model was installed, removed or chosen.
    void speechModelsChanged() { prepareOnDeviceIfChosen(); }
    void applicationDidBecomeActive();

private:
    void cleanUpExpiredHistory();
    QCoro::Task<void> promptForAccessibilityUnlessSetupOpens();
    QCoro::Task<void> prepareEngine();
    void setStatus(const DictationStatus& status) { m_deps.setStatus(status); }

    Dependencies m_deps;
    bool m_enginePreparing = false;
    // The folder notice this shows instead of "no model", to take back once mended.
    std::optional<QString> m_folderNotice;
    bool m_privacyModeWasOn = false;
};

} // namespace veskaro
