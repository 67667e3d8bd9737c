// SPDX-License-Identifier: MIT
// One Japanese timing line for a finished dictation — how long recognition,
// formatting and the rest took, which engines ran, whether formatting was
// slow — without any of the user's words:
//
//   止めてから 3.20 秒（認識 1.00 / 整形 1.50 / その他 0.70）・engine=apple・整形=claude
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "core/recognition/common/engine_kind.h"
#include "core/sync/finish_format_span.h"

namespace veskaro::FinishBreakdown {

inline constexpr double kSlowFormatSeconds = 5;

struct FinishMarks {
    QDateTime began;      // the user stopped the recording
    QDateTime recognized;
    QDateTime delivered;
    std::optional<FormatSpan> format;
    EngineKind engine = EngineKind::OnDevice;
};

// nullopt when the marks are out of order or the span lies outside the finish.
[[nodiscard]] std::optional<QString> line(const FinishMarks& marks);
// The formatter's raw value, with "(温め:あり・失敗)"-style notes when there are any.
[[nodiscard]] QString describe(const FormatSpan& span);

} // namespace veskaro::FinishBreakdown
