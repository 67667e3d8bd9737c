// SPDX-License-Identifier: MIT
// Reads, before the user speaks, what the focused text field and its window
// show: the application and window names, an excerpt around the caret, terms
// and kanji words, so that formatting keeps the screen's names and homophones.
// Nothing is read from a password field. The reads may block while the other
// application answers: callers run them off the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/formatting/screen_context.h"
#include "core/platform/accessibility.h"

namespace veskaro {

class Workspace;

class ScreenContextReader {
public:
    static constexpr int kSelectionLimit = 400;
    static constexpr int kWindowBefore = 400;
    static constexpr int kExcerptLimit = 800;
    static constexpr int kFullTextLimit = 8000;
    static constexpr int kTermLimit = 40;
    static constexpr int kAnchorLimit = 30;

    struct Services {
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        // Pauses between the attempts of the password test (a real sleep: the
        // reader runs off the main thread). Empty: std::this_thread::sleep_for.
        std::function<void(std::chrono::milliseconds)> sleep;
        // Where "could not tell" goes. Empty: the diagnostic log.
        std::function<void(const QString&)> log;
    };

    explicit ScreenContextReader(Services services);

    [[nodiscard]] std::optional<ScreenContext> capture();
    // Whether the focus is a password field; nothing when it could not tell
    // (no accessibility, no focus, no role), which is logged: the dictation
    // then goes on as into an ordinary field.
    [[nodiscard]] std::optional<bool> focusedElementIsSecureField();
    [[nodiscard]] std::optional<QString> focusedWindowTitle();

    [[nodiscard]] static QStringList extractTerms(const QString& text, int limit = kTermLimit);
    [[nodiscard]] static bool isSecureField(std::optional<AccessibleRole> role, std::optional<AccessibleRole> subrole);
    [[nodiscard]] static QString excerpt(const AccessibleElement& element);
    [[nodiscard]] static QString fullText(const AccessibleElement& element);

    // The line logged when the password test could not tell.
    static const QString kCouldNotTellLine;

private:
    [[nodiscard]] AccessibleElementPtr focused();
    [[nodiscard]] std::optional<QString> frontmostWindowTitle();

    Services m_services;
};

} // namespace veskaro
