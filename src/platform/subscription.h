// SPDX-License-Identifier: MIT
// An owning handle for something a platform layer keeps delivering (a hot
// key, a stream of key events, a D-Bus match): destroying it stops delivery.
#pragma once

namespace veskaro {

class Subscription {
public:
    virtual ~Subscription() = default;
};

} // namespace veskaro
