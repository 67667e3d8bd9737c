// SPDX-License-Identifier: MIT
// The tray's status symbols, drawn by us so that they look the same under
// every icon theme: "mic" (idle), "mic.fill" (recording), "mic.slash" (error),
// "waveform" (processing), "hourglass" (preparing).
#pragma once

#include <QIcon>
#include <QString>

namespace veskaro {

[[nodiscard]] QIcon statusSymbolIcon(const QString& symbolName);

} // namespace veskaro
