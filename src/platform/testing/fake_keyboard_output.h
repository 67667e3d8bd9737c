// SPDX-License-Identifier: MIT
// Synthetic keys recorded in order: "paste", "undo" and "type:<text>".
#pragma once

#include <QStringList>

#include "platform/keyboard_output.h"

namespace veskaro {

class FakeKeyboardOutput final : public KeyboardOutput {
public:
    void pressPaste() override { events << QStringLiteral("paste"); }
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
};

} // namespace veskaro
