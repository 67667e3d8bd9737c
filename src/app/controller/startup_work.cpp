// SPDX-License-Identifier: MIT
#include "app/controller/startup_work.h"

#include <QPointer>

#include "app/controller/controller_services.h"
#include "app/controller/key_bindings.h"
#include "app/dictation/dictation_policy.h"
#include "app/dictation/status_presenter.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "app/settings/app_settings.h"
#include "app/sync/cloud_sync.h"
#include "core/history/history_retention.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/cloud/scribe_upload_body.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

using namespace std::chrono_literals;
using Status = DictationStatus;

StartupWork::StartupWork(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_privacyModeWasOn(m_deps.settings.fullyOnDevice())
{
}

void StartupWork::run()
{
    // Background work that never touches the controller's state.
    cleanUpExpiredHistory();
    const QDateTime now = m_deps.clock.now();
    runInBackground(m_deps.services, [now] { ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, now); });

    // Both run on: each re-checks this object after every wait.
    [[maybe_unused]] auto prompt = promptForAccessibilityUnlessSetupOpens();
    prepareOnDeviceIfChosen();
}

void StartupWork::cleanUpExpiredHistory()
{
    const qint64 setting = m_deps.settings.historyRetentionDays();
    const auto autoAppliedAt = m_deps.services.defaults->dateValue(HistoryRetentionPolicy::autoAppliedAtKey);
    const QString folder = m_deps.historyFolder;
    const QDateTime now = m_deps.clock.now();
    runInBackground(m_deps.services, [folder, setting, autoAppliedAt, now] {
        [[maybe_unused]] const auto removed = HistoryRetentionPolicy::cleanUp(folder, setting, autoAppliedAt, now);
    });
}

QCoro::Task<void> StartupWork::promptForAccessibilityUnlessSetupOpens()
{
    QPointer<StartupWork> self(this);
    TextInserter* inserter = m_deps.services.inserter;
    if (!m_deps.setupPresenter.decisionOrDecide()) {
        // The answer is not needed: asking shows the desktop's prompt when permission is missing.
        if (inserter)
            [[maybe_unused]] const bool trusted = inserter->ensureAccessibilityPermission(/*prompt=*/true);
        co_return;
    }
    // The setup window explains the permission itself: prompt only when it
    // did not open within 3 s.
    co_await m_deps.clock.sleep(3s);
    if (self && !self->m_deps.setupPresenter.hasOpened && inserter)
        [[maybe_unused]] const bool trusted = inserter->ensureAccessibilityPermission(/*prompt=*/true);
}

QCoro::Task<void> StartupWork::prepareEngine()
{
    QPointer<StartupWork> self(this);
    OnDeviceSpeechEngine* engine = m_deps.services.engine;
    if (!engine)
        co_return;
    m_enginePreparing = true;
    auto progress = [self](const QString& message) {
        QMetaObject::invokeMethod(self, [self, message] {
            if (self && self->m_deps.status().kind == Status::Kind::Preparing)
                self->setStatus(Status::preparing(message));
        }, Qt::QueuedConnection);
    };
    const auto prepared = co_await engine->prepare(progress);
    if (!self)
        co_return;
    m_enginePreparing = false;
    // A recording started meanwhile keeps its own status.
    if (!prepared) {
        if (m_deps.status().kind == Status::Kind::Preparing)
            setStatus(Status::error(prepared.error().description()));
        DiagnosticLog::write(QStringLiteral("音声モデルを準備できませんでした: ") + prepared.error().logSafeDescription());
        co_return;
    }
    if (m_deps.status().kind == Status::Kind::Preparing)
        setStatus(Status::idle());
    co_await engine->warmUp();
}

void StartupWork::prepareOnDeviceIfChosen()
{
    using Kind = Status::Kind;
    const Status& status = m_deps.status();
    // Only a status that no dictation owns is replaced here.
    const bool statusIsFree = status.kind == Kind::Preparing || status.kind == Kind::Idle;
    // With the cloud engine in force the on-device recogniser is not needed:
    // nothing of it is prepared (on a desktop without it, that only failed).
    if (m_deps.policy.effectiveEngineKind() != EngineKind::OnDevice) {
        if (statusIsFree && status != Status::idle())
            setStatus(Status::idle());
        return;
    }
    if (!m_deps.policy.hasSpeechModel()) {
        // A folder that cannot be read hides its models: no download to offer, a folder to mend.
        const std::optional<QString> folderProblem = m_deps.policy.speechModelFolderProblem();
        const Status wanted = Status::idle(folderProblem.value_or(StatusPresenter::kMissingModelText));
        if (folderProblem)
            m_folderNotice = folderProblem;
        if (statusIsFree && status != wanted) {
            DiagnosticLog::write(folderProblem ? QStringLiteral("音声モデルのフォルダーを読めないので、オンデバイス認識の準備をしません")
                                               : QStringLiteral("音声モデルがないので、オンデバイス認識の準備をしません"));
            setStatus(wanted);
        }
        return;
    }
    if (m_enginePreparing)
        return;
    if (m_deps.recognisers.onDevice().isAvailable()) {
        if (status == Status::idle(StatusPresenter::kMissingModelText)
            || (m_folderNotice && status == Status::idle(*m_folderNotice)))
            setStatus(Status::idle());
        return;
    }
    // A model arrived after the start, or an earlier preparation failed.
    if (status.kind == Kind::Idle || status.kind == Kind::Error)
        setStatus(Status::preparing(StatusPresenter::kLoadingModelText));
    [[maybe_unused]] auto preparation = prepareEngine();
}

void StartupWork::engineChoiceChanged(bool switched)
{
    // The speech model holds hundreds of MiB: it stays in memory only while
    // the on-device engine is chosen (privacy mode and password fields load
    // it again when they need it), and is back before the next dictation.
    OnDeviceSpeechEngine* engine = m_deps.services.engine;
    if (switched && engine) {
        if (m_deps.settings.engineKind() != EngineKind::OnDevice)
            engine->release();
        else if (engine->isReady())
            [[maybe_unused]] auto warming = engine->warmUp();
    }
    prepareOnDeviceIfChosen();
}

void StartupWork::privacyModeChanged()
{
    // Privacy mode puts the on-device engine in force over the cloud: its
    // model is loaded now and given back when the mode ends, as when the
    // engine itself is chosen.
    OnDeviceSpeechEngine* engine = m_deps.services.engine;
    const bool on = m_deps.settings.fullyOnDevice();
    if (on != m_privacyModeWasOn && engine && m_deps.settings.engineKind() != EngineKind::OnDevice) {
        if (!on)
            engine->release();
        else if (engine->isReady())
            [[maybe_unused]] auto warming = engine->warmUp();
    }
    m_privacyModeWasOn = on;
    prepareOnDeviceIfChosen();
}

void StartupWork::dictationEnded()
{
    // While the cloud is in force the model is loaded only for a dictation
    // that had to stay on the device (a password field, a rescue after a
    // cloud failure, a typing-speed measurement) or a file the device
    // rescued: once it has ended, finished or cancelled or its start failed,
    // the model goes back, as on the switch, and the next cloud dictation
    // finds it out of memory. Recognitions still running keep theirs until
    // they end.
    OnDeviceSpeechEngine* engine = m_deps.services.engine;
    if (engine && engine->isLoaded() && m_deps.policy.effectiveEngineKind() != EngineKind::OnDevice)
        engine->release();
}

void StartupWork::applicationDidBecomeActive()
{
    if (m_deps.services.cloudSync)
        m_deps.services.cloudSync->syncNow();
    m_deps.keys.restartMicKeyIfStopped();
}

} // namespace veskaro
