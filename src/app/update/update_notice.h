// SPDX-License-Identifier: MIT
// The answer to "アップデートを確認": started from the menu, answered once
// the version source has news, within 300 s of the start. The answer is
// shown only while the program is idle and no other notice is on show (its
// own "checking" notice may be replaced): on the recording panel when the
// panel is on, otherwise as an alert. Each started check is answered once;
// the menu keeps listing the answer until the window has passed.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>

#include "core/kit/clock.h"
#include "core/sync/update_check.h"

namespace veskaro {

class AppController;
class UrlLauncher;

class UpdateNotice final : public QObject {
    Q_OBJECT
public:
    // What the notice needs of the version source.
    struct Source {
        std::function<UpdateCheck::SourceState()> state;
        std::function<bool()> mayCheck;
        std::function<void()> refreshNow;
        std::function<void()> checkOnNextActivation;
    };

    // The page on how to update that the menu's row about a new version
    // opens: VESKARO_UPDATE_GUIDE_URL given to CMake; nullopt when none (or
    // not HTTPS).
    [[nodiscard]] static std::optional<QString> guideAddress();

    // `guide`: the page the menu's row about a new version opens. Without
    // one there is no such row, and no answer tells the user to select it.
    UpdateNotice(AppController& controller, Clock& clock, Source source, std::optional<QString> runningVersion,
                 std::optional<QString> guide, QObject* parent = nullptr);
    ~UpdateNotice() override;

    // For the menu's row about a new version; nullopt without a guide to open.
    [[nodiscard]] std::optional<QString> availableUpdateVersion() const;
    // Whether "アップデートを確認" is enabled.
    [[nodiscard]] bool canCheckForUpdates() const;
    // The answer of the check under way; nullopt when none was started or its window has passed.
    [[nodiscard]] std::optional<UpdateCheck::Result> updateCheck() const;
    // The line the menu shows for the current answer, when it shows one.
    [[nodiscard]] std::optional<QString> menuLine() const;

    // The menu's "アップデートを確認".
    void startCheck();
    // The menu's row about a new version: the page on how to update opens,
    // and the source asks again once the user is back.
    void openGuide(UrlLauncher& launcher);
    // Connected to the version source's change signal.
    void sourceChanged();

Q_SIGNALS:
    // The menu reads the values above again.
    void changed();

private:
    [[nodiscard]] bool canNotify() const;
    bool show(const UpdateCheck::Result& result);
    void settleSoon();

    AppController& m_controller;
    Clock& m_clock;
    Source m_source;
    std::optional<QString> m_runningVersion;
    std::optional<QString> m_guide;
    std::optional<QDateTime> m_startedAt;
    bool m_settled = false;
    std::optional<int> m_noticeGeneration;
    std::unique_ptr<ScheduledCall> m_settling;
};

} // namespace veskaro
