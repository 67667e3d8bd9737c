// SPDX-License-Identifier: MIT
// Synthetic keys recorded in order: "paste", "terminal paste" (Shift+Insert),
// "terminal clipboard paste" (Ctrl+Shift+V), "undo" and "type:<text>". Like the real layers, a call answers from the event loop,
// after it returned.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include "core/platform/keyboard_output.h"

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
            answerLater(std::move(done), pasteKeysSent);
    }
    void pressTerminalPaste(std::function<void(bool)> done) override
    {
        events << QStringLiteral("terminal paste");
        if (done)
            answerLater(std::move(done), pasteKeysSent);
    }
    void pressTerminalClipboardPaste(std::function<void(bool)> done) override
    {
        events << QStringLiteral("terminal clipboard paste");
        if (done)
            answerLater(std::move(done));
    }
    void pressUndo() override { events << QStringLiteral("undo"); }
    void type(const QString& text, std::function<void(bool)> done) override
    {
        events << QStringLiteral("type:") + text;
        if (done)
            answerLater(std::move(done));
    }
    std::optional<double> secondsSinceLastUserInput() override { return idleSeconds; }

    // --- control side ---
    QStringList events;
    std::optional<double> idleSeconds;
    // A keyboard that cannot send the paste keys (a virtual keyboard
    // without them, a portal not yet ready) answers that they were not sent.
    bool pasteKeysSent = true;
    // A busy sender: the paste keys go out when the test says.
    bool holdPasteSends = false;
    std::vector<std::function<void(bool)>> heldPasteSends;
    void sendHeldPastes()
    {
        for (auto& done : std::exchange(heldPasteSends, {}))
            done(pasteKeysSent);
    }

private:
    static void answerLater(std::function<void(bool)> done, bool sent = true)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), sent] { done(sent); }, Qt::QueuedConnection);
    }
};

} // namespace veskaro
