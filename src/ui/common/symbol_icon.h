// SPDX-License-Identifier: MIT
// Icons named as the desktop's icon theme names them ("media-playback-start",
// "edit-copy", "folder", "user-trash", …). Where the theme has none (a bare
// X server, a minimal desktop) the style's own picture for that purpose
// stands in, so no button is left blank.
#pragma once

#include <QIcon>
#include <QString>

namespace veskaro {

[[nodiscard]] QIcon symbolIcon(const QString& name);

} // namespace veskaro
