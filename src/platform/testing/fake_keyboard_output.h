// SPDX-License-Identifier: MIT
// Synthetic keys recorded in order: "paste", "undo" and "type:<text>".
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QStringList>

#include "platform/keyboard_output.h"

namespace veskaro {

class FakeKeyboardOutput final : public KeyboardOutput {
public:
    void pressPaste(std::function<void(bool)> done) override
    {
        events << QStringLiteral("paste");
        if (!done)
            return;
        if (holdPasteSends)
            heldPasteSends.push_back(std::move(done));
        else
            done(true);
    }
    void pressUndo() override { events << QStringLiteral("undo"); }
    void type(const QString& text, std::function<void(bool)> done) override
    {
        events << QStringLiteral("type:") + text;
        if (done)
            done(true);
    }
    std::optional<double> secondsSinceLastUserInput() override { return idleSeconds; }

    // --- control side ---
    QStringList events;
    std::optional<double> idleSeconds;
    // A busy sender: the paste keys go out when the test says.
    bool holdPasteSends = false;
    std::vector<std::function<void(bool)>> heldPasteSends;
    void sendHeldPastes()
    {
        for (auto& done : std::exchange(heldPasteSends, {}))
            done(true);
    }
};

} // namespace veskaro
