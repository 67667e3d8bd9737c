// SPDX-License-Identifier: MIT
// The kind of platform a feedback report describes.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::FeedbackReport {

// Maps the platform kind to its raw text and back, and to the names shown in the report's subject
// and environment section.
enum class PlatformKind { Linux };

[[nodiscard]] inline QString rawValue(PlatformKind k)
{
    switch (k) {
    case PlatformKind::Linux: return QStringLiteral("linux");
    }
    // Reached only by a value outside the enumerators; the result is a null string.
    return {};
}

[[nodiscard]] inline std::optional<PlatformKind> platformKindFromRaw(const QString& raw)
{
    // Searching through rawValue() keeps both directions in step. The match is case-sensitive, so
    // "Linux" gives nullopt. A new enumerator must also be added to this list.
    for (auto k : {PlatformKind::Linux})
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

[[nodiscard]] inline QString displayName(PlatformKind k)
{
    switch (k) {
    case PlatformKind::Linux: return QStringLiteral("Linux");
    }
    return {};
}

[[nodiscard]] inline QString osHeading(PlatformKind k)
{
    switch (k) {
    case PlatformKind::Linux: return QStringLiteral("Linux");
    }
    return {};
}

} // namespace veskaro::FeedbackReport
