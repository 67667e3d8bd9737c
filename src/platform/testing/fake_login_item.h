// SPDX-License-Identifier: MIT
// Login item for tests: a status the test sets, and scripted failures.
#pragma once

#include <optional>

#include "core/platform/login_item.h"

namespace veskaro {

class FakeLoginItem final : public LoginItem {
public:
    [[nodiscard]] Status status() const override { return currentStatus; }
    Expected<void, Error> registerItem() override
    {
        ++registerCalls;
        if (failure)
            return unexpected(*failure);
        currentStatus = statusAfterRegister;
        return {};
    }
    Expected<void, Error> unregisterItem() override
    {
        ++unregisterCalls;
        if (failure)
            return unexpected(*failure);
        currentStatus = Status::NotRegistered;
        return {};
    }

    // --- control side ---
    Status currentStatus = Status::NotRegistered;
    Status statusAfterRegister = Status::Enabled;
    std::optional<Error> failure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace veskaro
