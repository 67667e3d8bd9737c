// SPDX-License-Identifier: MIT
// The status and what follows from it: every set re-derives the recording
// panel, the Esc hot key, the sibling notice and the muting from the current
// state (never toggled); the texts and the notice are the presenter's.
#include "app/app_controller.h"

#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"

namespace veskaro {

using Kind = AppController::Status::Kind;

// Stores the new status before anything else, because the signals and every sync below read
// m_status rather than an argument. Slots connected directly run before the panel, the cancel key
// and the mute have caught up.
void AppController::setStatus(const Status& status)
{
    m_status = status;
    Q_EMIT statusChanged();
    Q_EMIT statusTextChanged();
    syncWaveformPanel();
    syncCancelKey();
    // During a start the status is not yet Recording, so m_micHeldForStart keeps the sibling
    // session open. failStart clears that flag before it sets the error, so the same call then
    // ends the session.
    if (m_services.micBridge) {
        if (m_status.kind == Kind::Recording || m_micHeldForStart)
            m_services.micBridge->beginSession();
        else
            m_services.micBridge->endSession();
    }
    syncAudioMute();
}

// Only stores the flag: panel, cancel key, sibling session and mute follow at the next setStatus
// or sync call.
void AppController::setMicHeldForStart(bool held)
{
    m_micHeldForStart = held;
}

void AppController::setCancellableFinishID(std::optional<QString> id)
{
    m_cancellableFinishID = std::move(id);
}

// The panel picks these up at its next sync, not here.
void AppController::setActiveDictation(const ResolvedFormatMode& mode, const PrivacyStatus& privacy)
{
    m_activeResolved = mode;
    m_activePrivacy = privacy;
}

void AppController::syncWaveformPanel()
{
    auto* panel = m_services.waveformPanel;
    if (!panel)
        return;
    if (!m_settings.waveformPanelEnabled()) {
        panel->hide();
        return;
    }
    panel->model().setFormatMode(m_activeResolved);
    panel->model().setPrivacy(m_activePrivacy);
    panel->model().setStyle(m_settings.waveformPanelStyle());
    using Phase = WaveformPanelPhase;
    // Tested first because the status still holds its value from before the start: with Idle and
    // the microphone held, the panel must show recording and not an old notice.
    if (m_micHeldForStart) {
        panel->show(Phase::recording());
    } else if (m_status.kind == Kind::Processing) {
        panel->show(Phase::processing(m_status.text));
    } else if (m_status.kind == Kind::Recording) {
        panel->show(Phase::recording());
    } else if (const auto notice = m_presenter.notice();
               (m_status.kind == Kind::Idle || m_status.kind == Kind::Error) && notice) {
        panel->show(m_presenter.noticeIsConfirmation() ? Phase::confirmation(*notice) : Phase::notice(*notice));
    } else {
        panel->hide();
    }
}

void AppController::syncCancelKey()
{
    auto* hotkey = m_services.hotkey;
    if (!hotkey)
        return;
    // Any one reason is enough, so the end of a recording does not release the key while a
    // cancellable finish or an open emoji palette still needs it.
    const bool wanted = m_status.kind == Kind::Recording || m_micHeldForStart || m_cancellableFinishID.has_value() ||
                        (m_services.emojiPalette && m_services.emojiPalette->isOpen());
    if (wanted)
        hotkey->enableCancelKey();
    else
        hotkey->disableCancelKey();
}

void AppController::syncAudioMute()
{
    auto* muter = m_services.audioMuter;
    if (!muter)
        return;
    const bool active = (m_status.kind == Kind::Recording || m_micHeldForStart) && m_settings.muteWhileRecording();
    const QDateTime now = m_clock.now();
    if (!active || (m_services.micBridge && now < m_services.micBridge->peerAudioUntil())) {
        muter->restore();
        return;
    }
    // The start tone must be heard before the output goes quiet.
    const qint64 waitMs = m_muteHoldUntil.isValid() ? now.msecsTo(m_muteHoldUntil) : 0;
    // An unset hold time gives 0 and a passed one a negative wait, so both mute at once.
    if (waitMs <= 0) {
        muter->engage();
        return;
    }
    // Syncs come often during a start; one waiting recheck is enough, since it reads the state
    // afresh when it fires.
    if (m_mutePendingRecheck)
        return;
    m_mutePendingRecheck = true;
    // With 300 ms left the recheck runs after 310 ms, finds the hold passed and mutes. If the
    // recording has ended by then, it restores instead.
    m_muteRecheck = m_clock.schedule(Clock::Duration(waitMs + 10), [this] {
        // Cleared before the call, or the guard above would stop a further recheck when the hold
        // time has moved on.
        m_mutePendingRecheck = false;
        syncAudioMute();
    });
}

// The status goes first because the panel shows a notice only in Idle or Error.
void AppController::failDictation(const QString& reason)
{
    setStatus(Status::error(reason));
    m_presenter.showFailureNotice(reason);
}

void AppController::setLastText(const QString& text)
{
    m_lastText = text;
    Q_EMIT lastTextChanged();
}

// --- Derived values ---

EngineKind AppController::effectiveEngineKind() const
{
    // runStart asks this again before it opens the session, so privacy mode turned on during the
    // start still keeps the dictation on the device.
    if (m_settings.fullyOnDevice() || m_voiceMeasurement.has_value())
        return EngineKind::OnDevice;
    return m_settings.engineKind();
}

FormatterEngineKind AppController::effectiveFormatterEngine() const
{
    if (m_settings.fullyOnDevice() || m_voiceMeasurement.has_value())
        return FormatterEngineKind::OnDevice;
    return m_settings.formatterEngine();
}

bool AppController::effectiveFormatterEnabled() const
{
    // Asked only where it decides: a stale answer sends a request to the
    // local server, which the start of a recording must not wait for.
    const auto onDeviceAvailable = [this] {
        return m_services.onDeviceFormatterAvailable && m_services.onDeviceFormatterAvailable();
    };
    // A measurement ignores the formatter switch and depends on the on-device formatter alone.
    if (m_voiceMeasurement.has_value())
        return onDeviceAvailable();
    if (!m_settings.formatterEnabled())
        return false;
    if (m_settings.fullyOnDevice() && !onDeviceAvailable())
        return false;
    // Also true when the on-device formatter is chosen but unavailable; runStart checks
    // availability itself before prewarming.
    return true;
}

// Mode and commands are parameters so that startRecording can pass the values frozen for its
// dictation, while privacyStatus passes the current settings.
PrivacyStatus AppController::makePrivacyStatus(bool modeIsNumbers, bool spokenCommandsEnabled) const
{
    PrivacyStatus::Settings s;
    s.fullyOnDevice = m_settings.fullyOnDevice();
    s.engine = m_settings.engineKind();
    s.formatterEnabled = m_settings.formatterEnabled();
    s.formatterEngine = m_settings.formatterEngine();
    // The key ring is asked only when the answer counts: asking loads its
    // libraries, which the tray's first status line must not wait for.
    s.claudeKeyPresent = !s.fullyOnDevice && s.formatterEnabled && s.formatterEngine == FormatterEngineKind::Claude
        && m_services.claudeKeyPresent && m_services.claudeKeyPresent();
    s.modeIsNumbers = modeIsNumbers;
    s.spokenCommandsEnabled = spokenCommandsEnabled;
    s.deepContextEnabled = m_settings.deepContextEnabled();
    return PrivacyStatus::fromSettings(s);
}

PrivacyStatus AppController::privacyStatus() const
{
    // With "auto" selected this counts as not numbers; only a started dictation knows the resolved
    // mode.
    return makePrivacyStatus(m_settings.selectedModeID() == QLatin1String("numbers"), m_settings.spokenCommandsEnabled());
}

bool AppController::scribeKeyMissing() const
{
    return !m_settings.fullyOnDevice() && m_settings.engineKind() == EngineKind::ElevenLabsScribe &&
           !(m_services.elevenLabsKeyPresent && m_services.elevenLabsKeyPresent());
}

bool AppController::selectedMicMissing() const
{
    // An empty UID is no specific choice and so never missing; a chosen one counts as missing when
    // there is no device list.
    return !m_settings.microphoneUID().isEmpty() &&
           !(m_services.inputDevices && m_services.inputDevices->device(m_settings.microphoneUID()));
}

bool AppController::shouldPlayFeedbackSounds() const
{
    // With the panel off the tones are the only sign that recording started,
    // so they play on a wireless output too.
    const bool wireless = m_services.outputIsWireless && m_services.outputIsWireless();
    // Silent only when all three hold: wireless output, the silence setting and the panel on. An
    // output that cannot be queried counts as not wireless.
    return m_settings.feedbackSoundsEnabled() && !(m_settings.silenceSoundsOnWirelessOutput() && m_settings.waveformPanelEnabled() && wireless);
}

std::vector<AudioInputDevice> AppController::microphones() const
{
    std::vector<AudioInputDevice> out;
    if (!m_services.inputDevices)
        return out;
    const QLatin1String aggregate("CADefaultDeviceAggregate");
    for (const auto& device : m_services.inputDevices->list()) {
        // A matching prefix in either the UID or the name is enough to leave the device out.
        if (!device.uid.startsWith(aggregate) && !device.name.startsWith(aggregate))
            out.push_back(device);
    }
    return out;
}

QString AppController::systemDefaultMicLabel() const
{
    return StatusPresenter::systemDefaultMicLabel(m_services.inputDevices ? m_services.inputDevices->defaultDevice()
                                                                           : std::nullopt);
}

} // namespace veskaro
