// SPDX-License-Identifier: MIT
// The dictation key on X11. Linux keyboards send no dictation key that X can
// carry: the kernel's voice keys (KEY_VOICECOMMAND, KEY_DICTATE) have codes
// above X's limit of 255 and never reach an X client. The microphone key that
// X does deliver is the one on laptop and PC keyboards with a microphone
// symbol, which the keyboard map names XF86AudioMicMute; that is the key
// this tap takes. It runs on its own X connection and thread with a passive
// grab on the root window, so while it runs no other application (the
// desktop's microphone mute included) sees the key.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/platform/key_event_tap.h"

namespace veskaro {

class X11KeyEventTap final : public KeyEventTap {
public:
    struct Options {
        // How long start() waits for the tap's thread to be ready.
        std::chrono::milliseconds startLimit{2000};
        // Runs on the tap's thread just before it reports ready (tests hold it here).
        std::function<void()> beforeReady;
    };
    static constexpr std::uint32_t kDictationKeySym = 0x1008FFB2; // XF86AudioMicMute

    X11KeyEventTap();
    explicit X11KeyEventTap(Options options);
    ~X11KeyEventTap() override;

    std::optional<StartFailure> start(std::function<void(DictationKeyEvent)> onKey,
                                      std::function<void()> onLost) override;
    void stop() override;
    bool isRunning() const override;
    QString keyName() const override;

    struct State;

private:
    Options m_options;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace veskaro
