// SPDX-License-Identifier: MIT
// The answer to one update check the user started: still checking, already
// the latest, a newer version exists, or failed — with its fixed wording.
// Pure: the controller supplies the source's values and the times, and shows
// the notice; an answer is only given for 300 s after the start.
#pragma once

#include <chrono>
#include <optional>

#include <QDateTime>
#include <QString>

namespace veskaro::UpdateCheck {

inline constexpr std::chrono::seconds kAnswerWindow{300};

enum class Failure { Network, RetryLater };

struct Result {
    enum class Kind { UpToDate, UpdateAvailable, Failed, Checking };
    Kind kind = Kind::Checking;
    QString version;          // UpToDate, UpdateAvailable: the source's newest version
    Failure failure = Failure::Network; // Failed
    bool operator==(const Result&) const = default;
};

struct Notice {
    QString title;
    bool isConfirmation = false;
    bool showsInMenu = false;
    QString detail;
    bool operator==(const Notice&) const = default;
};

// What the version source knows.
struct SourceState {
    std::optional<QString> newestVersion;
    std::optional<QDateTime> newestVersionCheckedAt;
    bool isBusy = false;
    bool requestRejected = false;
};

// nullopt when no check was started or its window has passed (or the start lies in the future).
[[nodiscard]] std::optional<Result> evaluate(const std::optional<QDateTime>& startedAt, const QDateTime& now,
                                             const SourceState& source,
                                             const std::optional<QString>& runningVersion);
[[nodiscard]] Notice notice(const Result& result);
// The newest version when it is newer than the running one; for the menu's row.
[[nodiscard]] std::optional<QString> availableUpdateVersion(const std::optional<QString>& newestVersion,
                                                            const std::optional<QString>& runningVersion);
// Only while idle, and only over no notice or over this feature's own.
[[nodiscard]] bool canNotify(bool idle, std::optional<int> insertNoticeGeneration, bool noticeShowing,
                             std::optional<int> ownNoticeGeneration);

} // namespace veskaro::UpdateCheck
