// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_compositing.h"

#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace veskaro {

namespace {

bool selectionOwned(xcb_connection_t* connection, const std::string& name)
{
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, /*only_if_exists=*/0, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    std::free(atom);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace

bool x11CompositingManagerRunning()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // Our windows open on the display's screens; one of them composited is enough
    // (a display has one screen in practice).
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        if (selectionOwned(connection, "_NET_WM_CM_S" + std::to_string(screen)))
            return true;
    }
    return false;
}

} // namespace veskaro
