// SPDX-License-Identifier: MIT
// Hands a link to the desktop: whether an application is set up for its
// scheme (a mail program for "mailto"), and opening it there.
#pragma once

#include <QString>

namespace veskaro {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Whether the desktop names a default application for the scheme.
    [[nodiscard]] virtual bool hasHandler(const QString& scheme) = 0;
    // False when the link could not be handed over.
    virtual bool open(const QString& url) = 0;
};

} // namespace veskaro
