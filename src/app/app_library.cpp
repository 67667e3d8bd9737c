// SPDX-License-Identifier: MIT
// The application library: the controller and the dictation session live here.
namespace veskaro {
}
