// SPDX-License-Identifier: MIT
// The platform a feedback report describes; texts that differ between the
// desktop and the phone pick their wording by it. This program always
// describes the desktop (`Mac`, raw value "mac", kept for stored reports).
#pragma once

namespace veskaro {

enum class FeedbackReportPlatformKind { Mac, IOS };

} // namespace veskaro
