// SPDX-License-Identifier: MIT
// Writes the compiled-in guide as C++ source: one table of HelpSection values
// built from plain blocks, with a header that tells authors to edit the
// markdown sources and regenerate instead.
#pragma once

#include "helpkit/help_model.h"

namespace veskaro::HelpSourceRenderer {

struct Target {
    QString includePath;     // the header that declares the table's function
    QString functionName;    // e.g. "desktopSections"
    QString sourceDirectory; // the folder named in the header, e.g. "docs/help/linux"
};

// Each section's blocks() (the variant with the cloud services) is written,
// every block shown in every variant.
[[nodiscard]] QString render(const QList<HelpSection>& sections, const Target& target);
// `text` as a C++ UTF-16 string literal. Besides backslash and double quote,
// every control character and the line and paragraph separators are written
// as escapes, so no text of the guide can end the literal or the line.
[[nodiscard]] QString quoted(const QString& text);

} // namespace veskaro::HelpSourceRenderer
