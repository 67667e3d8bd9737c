// SPDX-License-Identifier: MIT
// Reads a folder of help sources: one file per section, named
// "<order>-<name>.md" (10-getting-started.md), parsed one by one and then
// checked as a whole — no order or id used twice, every section meant for the
// folder's platform, categories on every section or on none and each in one
// run, so that the table of contents holds one group per category.
#pragma once

#include <set>

#include "core/kit/expected.h"
#include "helpkit/help_model.h"
#include "helpkit/help_parse_error.h"

namespace veskaro::HelpLibrary {

// The sources of the desktop guide, relative to the repository root.
inline constexpr char16_t kSourceDirectory[] = u"docs/help";
[[nodiscard]] QString sourceDirectory(HelpPlatform platform);
// Files in a source folder that are not sections.
[[nodiscard]] const std::set<QString>& ignoredFileNames();

// The folder's sections in display order. A folder that cannot be listed or a
// file that is not UTF-8 is reported with the file's name and the system's
// own reason.
[[nodiscard]] Expected<QList<HelpSection>, HelpParseError>
load(const QString& directory, std::optional<HelpPlatform> expecting);
// The guide of this program: the desktop folder under `repositoryRoot`.
[[nodiscard]] Expected<QList<HelpSection>, HelpParseError> loadDesktop(const QString& repositoryRoot);

[[nodiscard]] Expected<qint64, HelpParseError> parseOrder(const QString& fileName);
[[nodiscard]] Expected<void, HelpParseError> validateCategories(const QList<HelpSection>& sections,
                                                                const QString& directoryName);

} // namespace veskaro::HelpLibrary
