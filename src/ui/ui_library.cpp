// SPDX-License-Identifier: MIT
// The widgets library: tray menu, windows and panels live here.
namespace veskaro {
}
