// SPDX-License-Identifier: MIT
// The guide as one static web page: the same text as the window, a boxed
// table of contents grouped by category, every section as an anchored block,
// and a footer with outbound links. The stylesheet is inline, there are no
// scripts and nothing else is loaded, so the page works as a single file; it
// follows the reader's light or dark preference. E-mail addresses and bare
// lower-case domain names in the text become links ("support@example.jp",
// "example.com"); a domain followed by a path is left as it is.
#pragma once

#include "helpkit/help_model.h"

namespace veskaro::HelpHTMLRenderer {

struct PageLink {
    // `url` must begin with "https://": pages are built-in constants.
    PageLink(QString label, QString url);
    QString label;
    QString url;
};

struct Page {
    QString language;
    QString title;
    QString lead;
    QString description;
    QList<PageLink> links;
    QString footer;
};

// The whole document; every line ends with "\n". Each section shows its
// blocks() — the variant of builds that carry the cloud services.
[[nodiscard]] QString render(const QList<HelpSection>& sections, const Page& page);
// `text` escaped for HTML, with addresses and domain names wrapped in links.
[[nodiscard]] QString inlineText(const QString& text);
[[nodiscard]] QString escaped(const QString& text);

} // namespace veskaro::HelpHTMLRenderer
