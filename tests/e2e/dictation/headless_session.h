// SPDX-License-Identifier: MIT
// The parts of the headless session of scripts/test that the dictation test
// uses from outside the program: the X server (keys through XTest, the tray
// host), PulseAudio (the virtual microphone "vmic" fed through the null sink
// "micfeed"), the key ring, and the accessibility bus to read the program's
// menu. Every wait has a limit.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "support/own_runtime_folder.h"

namespace veskaro::e2e {

// Why the headless session cannot serve the test; nullopt when it can.
[[nodiscard]] std::optional<QString> missingSessionPart();

// Runs a helper program to its end (at most `ms`); its standard output, or
// nullopt when it failed to start, failed or ran too long.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int ms = 10000);

// Presses and releases a key combination ("ctrl+shift+space") through XTest.
bool pressKeys(const QString& combination);

// Whether the process `pid` has a recording stream open on the virtual
// microphone.
[[nodiscard]] bool isRecordingFromVirtualMicrophone(qint64 pid);

// Nullopt while the session's sound server answers; once it is gone, a text
// saying so with the end of its log (the headless session writes pa.log into
// its runtime folder, `logFolder`), so that a test needing the microphone
// blames the server and not the program.
[[nodiscard]] std::optional<QString> soundServerGone(const QString& logFolder = testing::sessionRuntimeFolder());

// Plays a WAV into the virtual microphone and returns when it has been played.
bool feedVirtualMicrophone(const QString& wavPath);

// A Japanese utterance as a WAV (espeak-ng's Japanese voice reads kana only).
bool writeJapaneseSpeech(const QString& kana, const QString& wavPath);

// Absolute geometry of the program's icon in the tray host; nullopt when not
// embedded.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
[[nodiscard]] std::optional<Rect> trayIconOf(const QString& windowClass);
bool moveMouseTo(int x, int y);

// The text of the tool tip the process `pid` shows, read over the
// accessibility bus (a tool tip is one of an application's top-level
// windows there, unlike its menus); nullopt when none is shown.
[[nodiscard]] std::optional<QString> toolTipOf(qint64 pid);

// Whether a control (not a label) on screen in the window titled `windowTitle` of the
// process `pid` has the accessible name (or, failing one, the placeholder)
// `label`; where it is, and whether it holds the keyboard focus.
struct Control {
    Rect where;
    bool focused = false;
    QString text; // what a text control holds
};
[[nodiscard]] std::optional<Control> controlOf(qint64 pid, const QString& windowTitle, const QString& label);
// The label (or control) on screen with exactly this text: a drop-down's
// accessible name is its current entry, its label stands beside it.
[[nodiscard]] std::optional<Control> textOf(qint64 pid, const QString& windowTitle, const QString& text);
// Whether the window titled `windowTitle` of the process `pid` shows a label
// or control with exactly this text.
[[nodiscard]] bool showsText(qint64 pid, const QString& windowTitle, const QString& text);
// Clicks the control's middle once it is on screen; a field must then take
// the keyboard focus.
enum class TakesFocus : bool { No, Yes };
bool clickControl(qint64 pid, const QString& windowTitle, const QString& label, TakesFocus takesFocus = TakesFocus::Yes);
bool clickAt(int x, int y);
// Types text into the focused window through XTest.
bool typeText(const QString& text);

// The X windows on screen of this window class (either part of WM_CLASS,
// in any case), by id; nullopt when the X server cannot be read.
[[nodiscard]] std::optional<QStringList> visibleWindowsOfClass(const QString& windowClass);
// The X window on screen with exactly this title; nullopt when none is.
[[nodiscard]] std::optional<quint32> visibleWindowTitled(const QString& title);
// Asks the window to close as a window manager's close button does.
bool closeWindow(quint32 window);

} // namespace veskaro::e2e
