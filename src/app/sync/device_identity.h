// SPDX-License-Identifier: MIT
// The machine's model name, for the feedback report.
#pragma once

#include <QString>

namespace veskaro::DeviceIdentity {

// The firmware's product name (/sys/class/dmi/id/product_name), trimmed;
// "Linux" when it cannot be read or is empty.
[[nodiscard]] QString modelIdentifier(const QString& productNamePath = QStringLiteral("/sys/class/dmi/id/product_name"));

} // namespace veskaro::DeviceIdentity
