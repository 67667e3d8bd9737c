// SPDX-License-Identifier: MIT
// Construction and the work that runs once at start: settings, observers,
// key registrations, the history clean-up, the statistics teaser, the
// Accessibility prompt and the preparation of the on-device speech model.
#include "app/app_controller.h"

#include <QMetaMethod>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>
#include <unicode/calendar.h>

#include "core/formatting/custom_format_mode_store.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/tap_relay.h"
#include "core/audio/wav_duration.h"
#include "core/audio/system_audio_muter.h"
#include "core/history/history_folder.h"
#include "core/history/history_retention.h"
#include "core/history/statistics_aggregation.h"
#include "core/history/statistics_loader.h"
#include "core/kit/text.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/recognition/scribe_upload_body.h"
#include "core/recognition/speech_model_folder.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/user_defaults.h"

namespace veskaro {

using namespace std::chrono_literals;

AppController::AppController(ControllerServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_defaults(*m_services.defaults),
      m_clock(*m_services.clock),
      m_settings(AppSettings::Services{.defaults = m_services.defaults,
                                       .clock = m_services.clock,
                                       .loginItem = m_services.loginItem,
                                       .inputDevices = m_services.inputDevices,
                                       .customModeStore = m_services.customModeStore,
                                       .cloudSync = m_services.cloudSync}),
      m_keys(m_settings, m_services.hotkey, m_services.micKeyTap),
      m_historyFolder(m_services.historyFolder.isEmpty() ? HistoryFolder::path() : m_services.historyFolder),
      m_muteHoldUntil(HistoryFolder::distantPast()),
      m_setupPresenter(m_services.decideFirstRunSetup)
{
    followSettings();
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::hotkeyLabelChanged);
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::statusTextChanged);
    connect(&m_keys, &KeyBindings::keyRegistrationChanged, this, &AppController::keyRegistrationChanged);
    // The keeper compiles the dictionary again whenever its content changes.
    const QString dictionaryPath =
        m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath;
    m_dictionary = std::make_unique<CompiledDictionaryKeeper>(UserDictionary(dictionaryPath, m_defaults, m_clock),
                                                              m_clock);
    m_userDictionary = std::make_unique<UserDictionary>(dictionaryPath, m_defaults, m_clock);
    // The standard snippet file gets its sample when there is none yet.
    m_snippets = std::make_unique<CompiledSnippetsKeeper>(
        m_services.snippetsPath.isEmpty() ? SnippetStore(m_defaults, m_clock)
                                          : SnippetStore(m_services.snippetsPath, m_defaults, m_clock),
        m_clock);

    // The recorder's level drives the panel's bars; it arrives on the audio thread.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        recorder->setOnLevel([self](float level) {
            QMetaObject::invokeMethod(self, [self, level] {
                if (self && self->m_services.waveformPanel)
                    self->m_services.waveformPanel->model().setTarget(level);
            }, Qt::QueuedConnection);
        });
    }
    // A microphone pulled mid-way leaves a finished file: it is recognised as if stopped.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        recorder->setOnCaptureLost([self](const AudioRecorderError&) {
            if (!self || self->m_status.kind != Status::Kind::Recording)
                return;
            DiagnosticLog::write(QStringLiteral("録音中にマイクが外れたので、そこまでを確定する"));
            self->finishRecording();
        });
    }
    // The sibling's audio announcement decides the muting.
    if (auto* bridge = m_services.micBridge) {
        QPointer<AppController> self(this);
        bridge->setOnPeerStateChanged([self] {
            if (self)
                self->syncAudioMute();
        });
    }
    // A key saved or removed anywhere (the settings, a test's key ring): the key
    // warnings and the privacy status follow at once.
    if (m_services.keyRing)
        connect(m_services.keyRing, &KeyRing::changed, this, [this] { keyRingDidChange(); });
    // Imported content (a backup, sync): the custom modes as the file now holds them.
    connect(&UserContentNotifications::instance(), &UserContentNotifications::veskaroUserContentDidImport, this,
            [this] { m_settings.reloadCustomModes(); });
    // Sync starts once per process.
    if (m_services.cloudSync)
        m_services.cloudSync->start();

    // Key callbacks.
    if (auto* hotkey = m_services.hotkey) {
        QPointer<AppController> self(this);
        hotkey->onToggle = [self] {
            if (self)
                self->toggle();
        };
        hotkey->onCancel = [self] {
            if (self)
                self->escapePressed();
        };
        hotkey->onCopyLatest = [self] {
            if (self)
                [[maybe_unused]] auto copying = self->copyLatestAndNotify();
        };
    }
    if (auto* tap = m_services.micKeyTap) {
        QPointer<AppController> self(this);
        tap->onToggle = [self] {
            if (self)
                self->toggle();
        };
        tap->onLost = [self] {
            if (self)
                self->m_keys.micKeyLost();
        };
    }

    // Keys are registered only once the settings that name them are loaded.
    m_hasInitialized = true;
    m_keys.start();

    // Hold-to-talk.
    if (auto* ptt = m_services.pushToTalk) {
        QPointer<AppController> self(this);
        ptt->onPress = [self] {
            if (self)
                self->pushToTalkPressed();
        };
        ptt->onRelease = [self](double heldSeconds) {
            if (self)
                self->pushToTalkReleased(heldSeconds);
        };
        ptt->onInterrupt = [self] {
            if (self)
                self->pushToTalkInterrupted();
        };
        ptt->reconfigure(m_settings.pushToTalkKey());
        if (m_settings.pushToTalkEnabled())
            ptt->start();
    }

    // The inserter's report of a text that did not land, and its diagnostic lines.
    if (auto* inserter = m_services.inserter) {
        QPointer<AppController> self(this);
        inserter->onInsertionDidNotLand = [self](TextInserter::InsertionFailure failure) {
            if (self)
                self->insertionDidNotLand(failure);
        };
        inserter->onInsertionTrace = [](TextInserter::InsertionPath path, std::optional<QString> frontApp,
                                        std::optional<AccessibleRole> role) {
            DiagnosticLog::write(TextInserter::insertionTraceLine(path, frontApp, role));
        };
        inserter->onClipboardBorrowBlocked = [](TextInserter::BorrowBlock block) {
            DiagnosticLog::write(TextInserter::borrowBlockLine(block));
        };
    }

    // Background work that never touches the controller's state.
    refreshStatsTeaser();
    cleanUpExpiredHistory();
    {
        const QDateTime now = m_clock.now();
        runInBackground([now] { ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, now); });
    }

    // Both run on: each re-checks the controller after every wait.
    [[maybe_unused]] auto prompt = promptForAccessibilityUnlessSetupOpens();
    prepareOnDeviceIfChosen();
}

AppController::~AppController() = default;

// Every announcement of the settings is the controller's own as well (the
// windows observe the controller); then each setting sets its effect in motion.
void AppController::followSettings()
{
    const QMetaObject* from = m_settings.metaObject();
    const QMetaObject* to = metaObject();
    for (int i = from->methodOffset(); i < from->methodCount(); ++i) {
        const QMetaMethod signal = from->method(i);
        if (signal.methodType() != QMetaMethod::Signal)
            continue;
        const int own = to->indexOfSignal(signal.methodSignature().constData());
        if (own >= 0)
            connect(&m_settings, signal, this, to->method(own));
    }

    const auto follow = [this](auto signal, auto effect) { connect(&m_settings, signal, this, effect); };
    follow(&AppSettings::micKeyEnabledChanged, [this] { m_keys.reapplyMicKey(); });
    follow(&AppSettings::muteWhileRecordingChanged, [this] { syncAudioMute(); });
    follow(&AppSettings::waveformPanelEnabledChanged, [this] { syncWaveformPanel(); });
    follow(&AppSettings::waveformPanelStyleChanged, [this] { syncWaveformPanel(); });
    follow(&AppSettings::engineKindAssigned, [this](bool switched) {
        // The speech model holds hundreds of MiB: it stays in memory only while
        // the on-device engine is chosen (privacy mode and password fields load
        // it again when they need it), and is back before the next dictation.
        if (switched && m_services.engine) {
            if (m_settings.engineKind() == EngineKind::ElevenLabsScribe)
                m_services.engine->release();
            else if (m_services.engine->isReady())
                [[maybe_unused]] auto warming = m_services.engine->warmUp();
        }
        prepareOnDeviceIfChosen();
    });
    follow(&AppSettings::microphoneUIDChanged, [this] { applyPreferredMicrophone(); });
    // The application opens no realtime cloud session, so none is to be cancelled here.
    follow(&AppSettings::fullyOnDeviceChanged, [this, wasOn = m_settings.fullyOnDevice()]() mutable {
        // Privacy mode puts the on-device engine in force over the cloud: its
        // model is loaded now and given back when the mode ends, as when the
        // engine itself is chosen.
        const bool on = m_settings.fullyOnDevice();
        if (on != wasOn && m_services.engine && m_settings.engineKind() == EngineKind::ElevenLabsScribe) {
            if (!on)
                m_services.engine->release();
            else if (m_services.engine->isReady())
                [[maybe_unused]] auto warming = m_services.engine->warmUp();
        }
        wasOn = on;
        prepareOnDeviceIfChosen();
    });
    follow(&AppSettings::copyLatestHotkeyChanged, [this] { m_keys.reapplyCopyLatestHotkey(); });
    follow(&AppSettings::toggleHotkeyChanged, [this] {
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
    });
    follow(&AppSettings::pushToTalkEnabledChanged, [this] {
        if (m_services.pushToTalk) {
            if (m_settings.pushToTalkEnabled())
                m_services.pushToTalk->start();
            else
                m_services.pushToTalk->stop();
        }
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        Q_EMIT statusTextChanged();
    });
    follow(&AppSettings::pushToTalkKeyChanged, [this] {
        if (m_services.pushToTalk)
            m_services.pushToTalk->reconfigure(m_settings.pushToTalkKey());
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        Q_EMIT statusTextChanged();
    });
    follow(&AppSettings::cloudSyncEnabledChanged, [this] {
        if (m_hasInitialized && m_services.cloudSync)
            m_services.cloudSync->setEnabled(m_settings.cloudSyncEnabled());
    });
    applyPreferredMicrophone();
}

void AppController::applyPreferredMicrophone()
{
    if (!m_services.recorder)
        return;
    const QString uid = m_settings.microphoneUID();
    m_services.recorder->setPreferredDeviceUid(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
}

void AppController::runInBackground(std::function<void()> job)
{
    if (m_services.runInBackground)
        m_services.runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

void AppController::cleanUpExpiredHistory()
{
    const qint64 setting = m_settings.historyRetentionDays();
    const auto autoAppliedAt = m_defaults.dateValue(HistoryRetentionPolicy::autoAppliedAtKey);
    const QString folder = m_historyFolder;
    const QDateTime now = m_clock.now();
    runInBackground([folder, setting, autoAppliedAt, now] {
        [[maybe_unused]] const auto removed = HistoryRetentionPolicy::cleanUp(folder, setting, autoAppliedAt, now);
    });
}

QCoro::Task<void> AppController::promptForAccessibilityUnlessSetupOpens()
{
    QPointer<AppController> self(this);
    if (!m_setupPresenter.decisionOrDecide()) {
        // The answer is not needed: asking shows the desktop's prompt when permission is missing.
        if (m_services.inserter)
            [[maybe_unused]] const bool trusted = m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true);
        co_return;
    }
    // The setup window explains the permission itself: prompt only when it
    // did not open within 3 s.
    co_await m_clock.sleep(3s);
    if (self && !self->m_setupPresenter.hasOpened && self->m_services.inserter)
        [[maybe_unused]] const bool trusted = self->m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true);
}

QCoro::Task<void> AppController::prepareEngine()
{
    QPointer<AppController> self(this);
    if (!m_services.engine)
        co_return;
    m_enginePreparing = true;
    auto progress = [self](const QString& message) {
        QMetaObject::invokeMethod(self, [self, message] {
            if (self && self->m_status.kind == Status::Kind::Preparing)
                self->setStatus(Status::preparing(message));
        }, Qt::QueuedConnection);
    };
    OnDeviceSpeechEngine* engine = m_services.engine;
    const auto prepared = co_await engine->prepare(progress);
    if (!self)
        co_return;
    m_enginePreparing = false;
    // A recording started meanwhile keeps its own status.
    if (!prepared) {
        if (m_status.kind == Status::Kind::Preparing)
            setStatus(Status::error(prepared.error().description()));
        DiagnosticLog::write(QStringLiteral("音声モデルを準備できませんでした: ") + prepared.error().logSafeDescription());
        co_return;
    }
    if (m_status.kind == Status::Kind::Preparing)
        setStatus(Status::idle());
    co_await engine->warmUp();
}

bool AppController::hasSpeechModel() const
{
    const QString folder =
        m_services.speechModelFolder.isEmpty() ? SpeechModelFolder::path() : m_services.speechModelFolder;
    return !SpeechModelFolder::installedFiles(folder).isEmpty();
}

void AppController::prepareOnDeviceIfChosen()
{
    using Kind = Status::Kind;
    // Only a status that no dictation owns is replaced here.
    const bool statusIsFree = m_status.kind == Kind::Preparing || m_status.kind == Kind::Idle;
    // With the cloud engine in force the on-device recogniser is not needed:
    // nothing of it is prepared (on a desktop without it, that only failed).
    if (effectiveEngineKind() != EngineKind::OnDevice) {
        if (statusIsFree && m_status != Status::idle())
            setStatus(Status::idle());
        return;
    }
    if (!hasSpeechModel()) {
        if (statusIsFree && m_status != Status::idle(kMissingModelText)) {
            DiagnosticLog::write(QStringLiteral("音声モデルがないので、オンデバイス認識の準備をしません"));
            setStatus(Status::idle(kMissingModelText));
        }
        return;
    }
    if (m_enginePreparing)
        return;
    if (engines().onDeviceReady()) {
        if (m_status == Status::idle(kMissingModelText))
            setStatus(Status::idle());
        return;
    }
    // A model arrived after the start, or an earlier preparation failed.
    if (m_status.kind == Kind::Idle || m_status.kind == Kind::Error)
        setStatus(Status::preparing(kLoadingModelText));
    [[maybe_unused]] auto preparation = prepareEngine();
}

void AppController::speechModelsChanged()
{
    prepareOnDeviceIfChosen();
}

void AppController::applicationWillTerminate()
{
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (m_services.micBridge)
        m_services.micBridge->endSession();
}

void AppController::applicationDidBecomeActive()
{
    if (m_services.cloudSync)
        m_services.cloudSync->syncNow();
    m_keys.restartMicKeyIfStopped();
}

// --- The statistics teaser of the menu ---

void AppController::refreshStatsTeaser()
{
    if (!m_statsTeaserRefresh) {
        QPointer<AppController> self(this);
        auto apply = [self](std::optional<QString> teaser) {
            if (!self)
                return;
            self->m_statsTeaser = std::move(teaser);
            Q_EMIT self->statsTeaserChanged();
        };
        auto executor = m_services.teaserExecutor ? m_services.teaserExecutor
                                                  : CoalescedRefresh<std::optional<QString>>::defaultExecutor();
        m_statsTeaserRefresh = std::make_unique<CoalescedRefresh<std::optional<QString>>>(m_clock, 30s, apply,
                                                                                          std::move(executor));
    }
    const std::shared_ptr<const CompiledDictionary> rules = m_dictionary->current();
    double typingSpeed = m_defaults.doubleValue(QStringLiteral("statsTypingCharsPerMinute")).value_or(0);
    if (!(typingSpeed > 0))
        typingSpeed = 80;
    const QString folder = m_historyFolder;
    const QDateTime now = m_clock.now();
    m_statsTeaserRefresh->request([rules, typingSpeed, folder, now]() -> std::optional<QString> {
        const auto entries = HistoryStatsLoader::loadEntries(folder, [&rules](const QString& text) -> qint64 {
            return rules->matchCount(text);
        });
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
        if (U_FAILURE(status))
            return std::nullopt;
        return teaserText(HistoryStats::aggregate(entries, typingSpeed, now, *calendar));
    });
}

std::optional<QString> AppController::teaserText(const HistoryStats& stats)
{
    const bool thisMonth = stats.month.count >= 1;
    const HistoryStats::Bucket& bucket = thisMonth ? stats.month : stats.all;
    const QString prefix = thisMonth ? QStringLiteral("今月") : QStringLiteral("累計");
    if (bucket.chars < 1)
        return std::nullopt;
    const QString count = QLocale().toString(bucket.chars);
    const double minutes = text::roundHalfAwayFromZero(bucket.timeSavedSeconds / 60.0);
    if (minutes < 1)
        return prefix + QLatin1Char(' ') + count + QStringLiteral("字を音声入力");
    return prefix + QLatin1Char(' ') + count + QStringLiteral("字・約") + QString::number(qint64(minutes)) +
           QStringLiteral("分節約");
}

// --- Copy-latest ---

QCoro::Task<CopyLatest::CopyLatestOutcome> AppController::copyLatestHistoryText(TextInserter::ClipboardWriteIntent intent)
{
    QPointer<AppController> self(this);
    const QString folder = m_historyFolder;
    // Awaited through a named future: g++ 12 may destroy an awaited temporary twice.
    QFuture<std::optional<QString>> search =
        QtConcurrent::run([folder] { return CopyLatest::latestHistoryText(folder); });
    const std::optional<QString> found = co_await search;
    if (!self)
        co_return CopyLatest::ClipboardWriteFailed{};
    if (!found)
        co_return CopyLatest::NothingToCopy{};
    if (!m_services.pasteboard ||
        TextInserter::writeToClipboard(*found, intent, *m_services.pasteboard) != TextInserter::ClipboardWriteResult::Wrote)
        co_return CopyLatest::ClipboardWriteFailed{};
    co_return CopyLatest::Copied{*found};
}

QCoro::Task<void> AppController::copyLatestAndNotify()
{
    if (m_status.kind == Status::Kind::Recording)
        co_return;
    QPointer<AppController> self(this);
    auto copy = m_copyLatestFlight.run(
        [this] { return copyLatestHistoryText(TextInserter::ClipboardWriteIntent::UserAskedToCopy); });
    const std::optional<CopyLatest::CopyLatestOutcome> outcome = co_await std::move(copy);
    if (!self || !outcome || m_status.kind == Status::Kind::Recording)
        co_return;
    showInsertNotice(CopyLatest::copyLatestNotice(*outcome), std::holds_alternative<CopyLatest::Copied>(*outcome));
}

QCoro::Task<void> AppController::copyLatestForHistoryOpenIfEnabled()
{
    // Every opening drops the note of an earlier one, also with the setting off.
    const int generation = ++m_historyOpenCopyGeneration;
    if (m_historyOpenCopyNote) {
        m_historyOpenCopyNote.reset();
        Q_EMIT historyOpenCopyNoteChanged();
    }
    if (!m_settings.copyLatestOnHistoryOpen())
        co_return;
    QPointer<AppController> self(this);
    // Nobody asked for this copy: an image or files on the clipboard are kept.
    auto copy = copyLatestHistoryText(TextInserter::ClipboardWriteIntent::FallbackFromAnotherAction);
    const CopyLatest::CopyLatestOutcome outcome = co_await std::move(copy);
    if (!self || m_historyOpenCopyGeneration != generation)
        co_return;
    m_historyOpenCopyNote = CopyLatest::copyLatestHistoryWindowNote(outcome);
    Q_EMIT historyOpenCopyNoteChanged();
}

void AppController::historyWindowClosed()
{
    ++m_historyOpenCopyGeneration;
    m_historyOpenCopyNote.reset();
    Q_EMIT historyOpenCopyNoteChanged();
}

} // namespace veskaro
