// SPDX-License-Identifier: MIT
// A clipboard in memory: what was put on it, and how often.
#pragma once

#include "platform/pasteboard.h"

namespace veskaro {

class FakePasteboard final : public Pasteboard {
public:
    void setText(const QString& text) override
    {
        m_text = text;
        ++m_writes;
    }

    // --- control side ---
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] int writes() const { return m_writes; }

private:
    QString m_text;
    int m_writes = 0;
};

} // namespace veskaro
