// SPDX-License-Identifier: MIT
// Whether a compositing manager runs on the X display: only then do the
// transparent parts of a window show what lies beneath; without one (plain
// openbox, i3, Xfce with compositing off) they are drawn black.
#pragma once

namespace veskaro {

// True when some client owns the _NET_WM_CM_S<screen> selection, as EWMH
// has compositing managers do; also true where
// there is no X connection (Wayland always composites).
[[nodiscard]] bool x11CompositingManagerRunning();

} // namespace veskaro
