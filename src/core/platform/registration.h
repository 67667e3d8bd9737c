// SPDX-License-Identifier: MIT
// What a watch on an operating-system service returns: destroying it ends the
// watch, and no callback of it starts afterwards.
#pragma once

namespace veskaro {

class Registration {
public:
    virtual ~Registration() = default;
};

} // namespace veskaro
