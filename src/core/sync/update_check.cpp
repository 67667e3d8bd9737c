// SPDX-License-Identifier: MIT
#include "core/sync/update_check.h"

#include "core/shell/app_version.h"

namespace veskaro::UpdateCheck {

namespace {
// U+2B06 with the text variation selector: an arrow, not an emoji.
const QString kUpArrow = QStringLiteral("\u2B06\uFE0E");
} // namespace

// The tests run in order of precedence: the answer window, a request still under way, an answer
// that arrived since the start, and last the cause of failure.
std::optional<Result> evaluate(const std::optional<QDateTime>& startedAt, const QDateTime& now,
                               const SourceState& source, const std::optional<QString>& runningVersion)
{
    if (!startedAt)
        return std::nullopt;
    const qint64 elapsedMs = startedAt->msecsTo(now);
    // A negative span means the start lies after now, as when the clock was set back. 299,999 ms
    // still gets an answer, 300,000 ms does not.
    if (elapsedMs < 0 || elapsedMs >= std::chrono::milliseconds(kAnswerWindow).count())
        return std::nullopt;
    // The failure field has meaning only for Failed. Network is its default, so this result equals
    // Result{}.
    if (source.isBusy)
        return Result{Result::Kind::Checking, {}, Failure::Network};
    // The source keeps its last good answer when a later request fails, so the time must be
    // compared: with a start at 10:00, an answer from 09:50 does not count.
    if (source.newestVersionCheckedAt && *source.newestVersionCheckedAt >= *startedAt) {
        const auto latest = AppVersion::sanitized(source.newestVersion);
        const auto running = AppVersion::sanitized(runningVersion);
        if (latest && running) {
            const bool newer = AppVersion::isNewer(latest, running);
            return Result{newer ? Result::Kind::UpdateAvailable : Result::Kind::UpToDate, *latest, Failure::Network};
        }
        // The request itself worked but a version could not be read, so the user is not told to
        // look at the connection.
        return Result{Result::Kind::Failed, {}, Failure::RetryLater};
    }
    return Result{Result::Kind::Failed, {}, source.requestRejected ? Failure::RetryLater : Failure::Network};
}

Notice notice(const Result& result)
{
    switch (result.kind) {
    case Result::Kind::Checking:
        // The values are title, isConfirmation, showsInMenu and detail, in that order.
        return {QStringLiteral("アップデートを確認中…"), true, true, {}};
    case Result::Kind::UpToDate:
        return {QStringLiteral("最新版をお使いです（v") + result.version + QStringLiteral("）"), true, true, {}};
    case Result::Kind::UpdateAvailable:
        // The one notice with a detail text, and the one success kept out of the menu, where
        // availableUpdateVersion() serves a row of its own.
        return {kUpArrow + QStringLiteral(" 新しいバージョンがあります（v") + result.version + QStringLiteral("）"), true,
                false,
                QStringLiteral("トレイの Veskaro を開き、「") + kUpArrow +
                    QStringLiteral(" 新しいバージョンがあります…」の行を選ぶと、更新のしかたのページが開きます（ダウンロードもそこからできます）。")};
    case Result::Kind::Failed:
        return {result.failure == Failure::Network
                    ? QStringLiteral("確認できませんでした（通信を確かめて、もう一度お試しください）")
                    : QStringLiteral("確認できませんでした（しばらくしてからもう一度お試しください）"),
                false, true, {}};
    }
    return {};
}

// Unlike evaluate(), this depends on no started check and no time window.
std::optional<QString> availableUpdateVersion(const std::optional<QString>& newestVersion,
                                              const std::optional<QString>& runningVersion)
{
    const auto latest = AppVersion::sanitized(newestVersion);
    if (latest && AppVersion::isNewer(latest, runningVersion))
        return latest;
    return std::nullopt;
}

bool canNotify(bool idle, std::optional<int> insertNoticeGeneration, bool noticeShowing,
               std::optional<int> ownNoticeGeneration)
{
    if (!idle)
        return false;
    if (!noticeShowing)
        return true;
    // Both numbers must be present, because two empty optionals would compare equal without naming
    // any notice. 7 and 7 allow replacing the notice, 7 and 8 do not.
    return ownNoticeGeneration && insertNoticeGeneration && *ownNoticeGeneration == *insertNoticeGeneration;
}

} // namespace veskaro::UpdateCheck
