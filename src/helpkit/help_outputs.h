// SPDX-License-Identifier: MIT
// What the help build tool makes from the guide's sources, and where each
// artifact lives in the repository: the compiled-in table the program shows,
// and the public web guide. Pure text; writing is the tool's job.
#pragma once

#include "core/kit/expected.h"
#include "helpkit/help_html_renderer.h"
#include "helpkit/help_model.h"

namespace veskaro::HelpOutputs {

struct Artifact {
    QString path; // relative to the repository root, "/" separated
    QString contents;

    friend bool operator==(const Artifact&, const Artifact&) = default;
};

// Addresses the web guide names; they come from the build's settings.
struct Contact {
    QString productPageUrl; // must begin with "https://"
    QString supportEmail;
};

inline constexpr char16_t kGeneratedSourcePath[] = u"src/app/help/help_content_generated.cpp";
inline constexpr char16_t kWebGuidePath[] = u"docs/web/guide-linux.html";

[[nodiscard]] HelpHTMLRenderer::Page guidePage(const Contact& contact);
// The compiled-in table, then the web guide.
[[nodiscard]] QList<Artifact> artifacts(const QList<HelpSection>& desktopSections, const Contact& contact);

enum class SyncMode { Write, Check };

// Brings the artifacts under `root` up to date. Write: each file whose
// contents differ is replaced atomically, the others are left untouched (so
// an unchanged guide triggers no rebuild). Check: nothing is written. Either
// way the answer lists the paths that differed; an error names the path and
// the system's reason.
[[nodiscard]] Expected<QStringList, QString> sync(const QString& root, const QList<Artifact>& artifacts, SyncMode mode);

} // namespace veskaro::HelpOutputs
