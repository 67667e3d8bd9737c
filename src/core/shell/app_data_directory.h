// SPDX-License-Identifier: MIT
// The program's data folder, $XDG_DATA_HOME/Veskaro, and the creation of data
// folders with owner-only permissions.
#pragma once

#include <QString>

#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro::AppDataDirectory {

inline constexpr int permissions = 0700;

// $XDG_DATA_HOME/Veskaro (~/.local/share/Veskaro). Read from the environment on
// every call, so tests that point XDG_DATA_HOME elsewhere take effect at once.
[[nodiscard]] QString path();
// A file or folder directly inside the data folder.
[[nodiscard]] QString filePath(const QString& name);

// Creates the folder and any missing parents with `permissions`. An existing
// folder is accepted with its permissions as they are; a symbolic link in its
// place is refused.
Expected<void, files::FileError> ensureOrThrow(const QString& folder);
// The same, with a failure written to the diagnostic log: for callers whose
// next step (a write) reports its own failure to the user.
bool ensure(const QString& folder);

} // namespace veskaro::AppDataDirectory
