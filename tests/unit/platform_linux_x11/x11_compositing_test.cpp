// SPDX-License-Identifier: MIT
// Whether a compositing manager runs, asked of the X server of scripts/test:
// none at first (no window manager at all), then one that takes the
// compositing manager's selection as a real one does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include "platform/linux/x11/x11_compositing.h"

namespace veskaro {
namespace {

// Owns or drops the selection of screen 0 for a window of ours.
void ownCompositingSelection(xcb_connection_t* connection, xcb_window_t window)
{
    const std::string name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::free(atom);
}

TEST(X11CompositingTest, FollowsTheCompositingManagersSelection)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        GTEST_SKIP() << "needs the X server of scripts/test";
    xcb_connection_t* connection = x11->connection();
    EXPECT_FALSE(x11CompositingManagerRunning()) << "the test server runs no compositing manager";

    QWindow owner;
    owner.create();
    ASSERT_NO_FATAL_FAILURE(ownCompositingSelection(connection, xcb_window_t(owner.winId())));
    EXPECT_TRUE(x11CompositingManagerRunning());

    ASSERT_NO_FATAL_FAILURE(ownCompositingSelection(connection, XCB_NONE));
    EXPECT_FALSE(x11CompositingManagerRunning());
}

} // namespace
} // namespace veskaro
