// SPDX-License-Identifier: MIT
// Where the dictation stands, as the tray, the panel, Esc, the muting and the
// sibling notice all follow it.
#pragma once

#include <utility>

#include <QString>

namespace veskaro {

struct DictationStatus {
    enum class Kind { Preparing, Processing, Error, Idle, Recording };
    Kind kind = Kind::Idle;
    QString text;
    static DictationStatus preparing(QString t) { return {Kind::Preparing, std::move(t)}; }
    static DictationStatus processing(QString t) { return {Kind::Processing, std::move(t)}; }
    static DictationStatus error(QString t) { return {Kind::Error, std::move(t)}; }
    static DictationStatus idle() { return {Kind::Idle, {}}; }
    // Idle, with a line that says what the user can do (no error icon).
    static DictationStatus idle(QString notice) { return {Kind::Idle, std::move(notice)}; }
    static DictationStatus recording() { return {Kind::Recording, {}}; }
    friend bool operator==(const DictationStatus&, const DictationStatus&) = default;
};

} // namespace veskaro
