// SPDX-License-Identifier: MIT
// One formatting pass of a finished dictation, for timing reports.
#pragma once

#include <optional>

#include <QDateTime>

#include "core/formatting/formatter_engine_kind.h"

namespace veskaro::FinishBreakdown {

struct FormatSpan {
    QDateTime started;
    QDateTime ended;
    FormatterEngineKind engine = FormatterEngineKind::Claude;
    bool succeeded = false;
    std::optional<bool> reusedPrewarm;
};

} // namespace veskaro::FinishBreakdown
