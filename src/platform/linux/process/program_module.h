// SPDX-License-Identifier: MIT
// Libraries the program needs only for later work (decoding files, playing
// recordings, the key ring) live in modules beside the program, so that a
// start maps none of them. A module is looked for beside the executable (the
// build tree) and in ../lib/veskaro (the installed layout).
#pragma once

#include <memory>

#include <QLibrary>
#include <QString>

namespace veskaro {

// The loaded module "<name>.so", or nullptr (the reason is logged).
[[nodiscard]] std::unique_ptr<QLibrary> openProgramModule(const QString& name);

} // namespace veskaro
