// SPDX-License-Identifier: MIT
// Decides once per launch whether the first-run setup window should open by
// itself, and remembers whether it did.
#pragma once

#include <functional>
#include <optional>

namespace veskaro {

class FirstRunSetupPresenter {
public:
    explicit FirstRunSetupPresenter(std::function<bool()> decide) : decide(std::move(decide)) {}

    // The kept answer, asked for the first time when none is kept yet.
    bool decisionOrDecide()
    {
        if (!decision)
            decision = decide ? decide() : false;
        return *decision;
    }

    std::function<bool()> decide;
    std::optional<bool> decision;
    bool hasOpened = false;
};

} // namespace veskaro
