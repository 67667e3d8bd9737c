// SPDX-License-Identifier: MIT
// What was read around the focused text field before the user spoke: the
// application and window names, an excerpt around the caret, terms seen on
// screen and kanji words used to pick between homophones. Read by the
// accessibility layer; this is the value it produces.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro {

struct ScreenContext {
    // Characters of the application name and of the window title kept in the prompt.
    static constexpr qsizetype kTitleLimit = 200;

    std::optional<QString> appName;
    std::optional<QString> windowTitle;
    QString excerpt;     // at most 800 characters
    QStringList terms;   // at most 40
    QStringList anchors; // at most 30

    // "アプリ: …", "ウィンドウ: …" and the excerpt, the lines that apply,
    // joined by line feeds.
    [[nodiscard]] QString promptText() const;

    friend bool operator==(const ScreenContext&, const ScreenContext&) = default;
};

} // namespace veskaro
