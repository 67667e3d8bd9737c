// SPDX-License-Identifier: MIT
// The built-in guide the program shows. The table is generated from
// docs/help/linux by the help build tool (help_content_generated.cpp); the
// program never reads those sources.
#pragma once

#include "helpkit/help_model.h"

namespace veskaro::HelpContent {

// Built once on first use, also when first reached from several threads;
// constant afterwards.
[[nodiscard]] const QList<HelpSection>& desktopSections();

} // namespace veskaro::HelpContent
