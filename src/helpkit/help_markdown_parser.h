// SPDX-License-Identifier: MIT
// Reads one help source file: a front matter between "---" lines
// (id, title, platform, optional category and summary), then a body of
// "## " subheadings, paragraphs and "- " bullet lists, with HTML-comment
// markers around the blocks meant for one build variant only:
//
//   ---
//   id: getting-started
//   title: アプリの始め方
//   platform: linux
//   ---
//   最初の段落。行を折っても
//   空白は入りません。
//
//   - 箇条書きの項目。続きは
//     半角スペース2つ下げて書きます。
//
// The dialect is deliberately narrow: anything the window and the web page
// could not show as written (emphasis, headings, tabs, loose indentation) is
// refused with the line and a message that says how to write it instead.
#pragma once

#include "core/kit/expected.h"
#include "helpkit/help_model.h"
#include "helpkit/help_parse_error.h"

namespace veskaro::HelpMarkdownParser {

// `fileName` is used only in errors.
[[nodiscard]] Expected<HelpSection, HelpParseError> parse(const QString& fileName,
                                                          const QString& contents);

} // namespace veskaro::HelpMarkdownParser
