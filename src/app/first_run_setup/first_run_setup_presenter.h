// SPDX-License-Identifier: MIT
// Decides once per launch whether the first-run setup window should open by
// itself, and remembers whether it did. The decision rests on two flags the
// setup window writes and on whether dictation can work right now: the
// accessibility bus is on and a usable microphone is there.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace veskaro {

class UserDefaults;

// Whether the microphone can record, as the setup checks it: Granted (a
// microphone is there and not muted), NotDetermined (the sound server did not
// answer; recording will tell), Denied (no microphone, or it is muted).
enum class MicrophonePermission { Granted, NotDetermined, Denied };

class FirstRunSetupPresenter {
public:
    inline static const QString kSeenKey = QStringLiteral("firstRunSetup.seen");
    inline static const QString kSuppressAutoShowKey = QStringLiteral("firstRunSetup.suppressAutoShow");

    // What the decision reads, each asked afresh on every call.
    struct System {
        UserDefaults* defaults = nullptr;
        std::function<bool()> accessibilityGranted; // without prompting
        std::function<MicrophonePermission()> microphone;
    };

    explicit FirstRunSetupPresenter(std::function<bool()> decide) : decide(std::move(decide)) {}

    // The rule: never when suppressed; always until the window was seen once;
    // then only while accessibility is off or the microphone cannot record.
    // Shows no prompt; the microphone is asked only when it decides.
    [[nodiscard]] static bool decideFromSystem(const System& system);

    // The kept answer, asked for the first time when none is kept yet.
    bool decisionOrDecide()
    {
        if (!decision)
            decision = decide ? decide() : false;
        return *decision;
    }

    std::function<bool()> decide;
    std::optional<bool> decision;
    bool hasOpened = false;
};

} // namespace veskaro
