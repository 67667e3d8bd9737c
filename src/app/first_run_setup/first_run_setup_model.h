// SPDX-License-Identifier: MIT
// The first-run setup checklist as a model: what the user needs before the
// first dictation, each step with its live state, and the texts the window
// shows for it. On Linux the steps are the desktop's prerequisites: the
// accessibility bus is on, a microphone is there and not muted, the key ring
// answers and is unlocked, a tray shows the icon, the session is X11 (or a Wayland
// session whose keys the desktop granted). While
// the window is shown they are checked again every 0.8 s (the microphone
// every third time, off the main thread), so a change made in the desktop's
// settings shows without any action in the window. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app/first_run_setup/first_run_setup_presenter.h"
#include "core/kit/hotkey_keys.h"
#include "core/platform/audio_input.h"
#include "core/platform/desktop_settings.h"
#include "core/platform/key_ring_status.h"
#include "core/platform/subscription.h"

namespace veskaro {

class AppController;
class Clock;
class OnDeviceLanguageModel;
class ScheduledCall;
class SpeechModelManager;
class UserDefaults;

// The microphone as the checklist sees it.
struct MicrophoneCheck {
    enum class State {
        NotChecked, // no answer yet from the sound server
        Ready,
        Muted,
        Missing,
    };
    State state = State::NotChecked;
    QString name; // the microphone's display name when there is one

    [[nodiscard]] MicrophonePermission permission() const;
    // The microphone a recording would use: the chosen one while it is there,
    // else the system default, else the first one.
    [[nodiscard]] static MicrophoneCheck of(const std::vector<AudioInputDevice>& devices,
                                            const std::optional<QString>& defaultUid, const QString& chosenUid);
    friend bool operator==(const MicrophoneCheck&, const MicrophoneCheck&) = default;
};

// The live checks and the desktop, each replaceable in tests.
struct FirstRunSetupProbes {
    std::function<bool()> accessibilityEnabled;
    std::function<void()> enableAccessibility;
    // Given the chosen microphone's id (empty: the default). May block: called off the main thread.
    std::function<MicrophoneCheck(const QString& chosenUid)> microphone;
    std::function<KeyRingState()> keyRing;
    std::function<bool()> trayAvailable;
    std::function<bool()> x11Session;
    // Set on a Wayland session whose keys the program handles: what stands in
    // the way of its keys and its typing (empty: they work), and how to bind
    // "veskaro --toggle" on this desktop, shown with it (empty: not needed).
    std::function<QString()> waylandKeysProblem;
    std::function<QString()> toggleShortcutGuide;
    // Outside X11: what works on this desktop and what the user must do once;
    // empty where the desktop leaves dictation without a way in.
    std::function<QString()> sessionAdvice;
    DesktopSettings* desktop = nullptr; // none: the hints say what to do
    // Runs the microphone check; the global thread pool when empty.
    std::function<void(std::function<void()>)> runInBackground;
    // The on-device models, for the recognition step; none: the controller's folder check.
    SpeechModelManager* speechModels = nullptr;
    // The model server on this computer that formats on the device, and
    // whether Claude's key is stored: the formatting step's answers.
    OnDeviceLanguageModel* localModel = nullptr;
    std::function<bool()> claudeKeyPresent;
};

// The symbol and message of one step.
struct StatusLine {
    enum class Symbol { Done, Missing, NotYet };
    Symbol symbol = Symbol::NotYet;
    QString message;
    [[nodiscard]] QString symbolText() const; // "✅", "⚠️", "—"
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

class FirstRunSetupModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{800};
    static constexpr std::chrono::milliseconds kFocusDelay{300};

    FirstRunSetupModel(AppController& controller, UserDefaults& defaults, Clock& clock, FirstRunSetupProbes probes,
                       QObject* parent = nullptr);
    ~FirstRunSetupModel() override;

    // The window came on screen: marks the setup as seen, clears the try
    // field, checks everything at once and keeps checking until disappeared().
    void appeared();
    void disappeared();

    [[nodiscard]] bool accessibilityGranted() const { return m_accessibility; }
    [[nodiscard]] const MicrophoneCheck& microphone() const { return m_microphone; }
    [[nodiscard]] KeyRingState keyRing() const { return m_keyRing; }
    [[nodiscard]] bool trayAvailable() const { return m_tray; }
    [[nodiscard]] bool x11Session() const { return m_x11; }
    [[nodiscard]] DesktopKind desktop() const { return m_probes.desktop ? m_probes.desktop->kind() : DesktopKind::Other; }
    // Something can recognise: the on-device engine with a model, or the
    // cloud engine with its key stored.
    [[nodiscard]] bool recognitionReady() const;
    // Accessibility is on, the microphone is not known to be unusable and
    // recognition is ready.
    [[nodiscard]] bool readyToTry() const;

    [[nodiscard]] const QString& tryText() const { return m_tryText; }
    void setTryText(const QString& text);
    [[nodiscard]] bool sawInsertion() const { return m_sawInsertion; }
    [[nodiscard]] bool suppressAutoShow() const;
    void setSuppressAutoShow(bool suppress);

    // The steps' texts as they stand now.
    [[nodiscard]] StatusLine accessibilityLine() const;
    [[nodiscard]] StatusLine microphoneLine() const;
    [[nodiscard]] StatusLine keyRingLine() const;
    [[nodiscard]] StatusLine trayLine() const;
    [[nodiscard]] StatusLine sessionLine() const;
    [[nodiscard]] StatusLine tryLine() const;
    [[nodiscard]] StatusLine recognitionLine() const;
    // Formatting is optional: it says whether dictations are formatted and
    // by what, and when the local model server is missing, how to get one or
    // that 「整形なしにする」 puts the words in as spoken.
    [[nodiscard]] StatusLine formattingLine() const;
    // What to install, while the local server is what formatting waits for.
    [[nodiscard]] std::optional<QString> formattingHint() const;
    // The buttons 「整形なしにする」 and 「もう一度探す」 are offered.
    [[nodiscard]] bool formattingActionsShown() const;
    // The model offered for download here: the catalogue's first. Nothing
    // while the step is done or the cloud engine is in force.
    [[nodiscard]] std::optional<QString> offeredModel() const;
    [[nodiscard]] SpeechModelManager* speechModels() const { return m_probes.speechModels; }
    [[nodiscard]] QString accessibilityHint() const;
    [[nodiscard]] QString microphoneHint() const; // empty when nothing to do
    [[nodiscard]] bool micKeyWarningShown() const;
    [[nodiscard]] QString tryInstruction() const;
    [[nodiscard]] bool pushToTalkButtonShown() const;
    [[nodiscard]] QString pushToTalkFallbackHint() const;
    [[nodiscard]] QString pushToTalkButtonLabel() const;

    // The inputs of the try instruction, from the controller.
    struct KeyState {
        std::optional<ToggleHotkey> effectiveToggleHotkey;
        QString hotkeyLabel;
        bool micKeyEnabled = false;
        bool micKeyFailed = false;
        bool pushToTalkEnabled = false;
        PushToTalkKey pushToTalkKey = PushToTalkKey::FnKey;
    };
    [[nodiscard]] static QString tryInstruction(const KeyState& keys);
    [[nodiscard]] static QString pushToTalkFallbackHint(PushToTalkKey key);

    // Commands of the buttons.
    void enableAccessibility();
    void checkMicrophoneNow();
    void formatWithoutModel();      // 「整形なしにする」: AI formatting off
    void lookForFormattingServer(); // 「もう一度探す」
    // False when the desktop's settings could not be opened (the hint says what to do then).
    bool openSettings(SettingsPane pane);
    // The desktop's settings can be opened from a button.
    [[nodiscard]] bool canOpenSettings() const { return desktop() != DesktopKind::Other; }

Q_SIGNALS:
    void changed();
    // The try field should take the keyboard focus now.
    void focusTryFieldRequested();

private:
    [[nodiscard]] KeyState keyState() const;
    void poll();
    void checkFastSteps();
    void requestMicrophoneCheck();
    void focusTryFieldWhenReady();
    void lastTextChanged();
    void recognitionMayHaveChanged();

    AppController& m_controller;
    UserDefaults& m_defaults;
    Clock& m_clock;
    FirstRunSetupProbes m_probes;

    bool m_accessibility = false;
    MicrophoneCheck m_microphone;
    KeyRingState m_keyRing = KeyRingState::Ready;
    bool m_tray = true;
    bool m_x11 = true;
    QString m_waylandKeysProblem;
    QString m_sessionAdvice;
    QString m_tryText;
    bool m_sawInsertion = false;
    std::optional<QString> m_lastInsertedSeen;
    bool m_recognitionReady = false;

    bool m_shown = false;
    int m_pass = 0;
    int m_microphoneGeneration = 0; // answers of an earlier showing are dropped
    std::unique_ptr<ScheduledCall> m_nextPoll;
    std::unique_ptr<ScheduledCall> m_focus;
    std::unique_ptr<Subscription> m_localModelWatch;
};

} // namespace veskaro
