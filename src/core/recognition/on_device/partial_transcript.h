// SPDX-License-Identifier: MIT
// Live partial results accumulated into what to display: final results are
// kept, the latest interim one follows them directly.
//   今日は (interim), 今日は晴れ (final), 明日 (interim) → 今日は晴れ明日
#pragma once

#include <QString>

namespace veskaro {

struct PartialTranscript {
    QString finalizedText;
    QString volatileText;

    void ingest(const QString& text, bool isFinal)
    {
        if (isFinal) {
            finalizedText += text;
            volatileText.clear();
        } else {
            volatileText = text;
        }
    }
    [[nodiscard]] QString displayText() const { return finalizedText + volatileText; }
};

} // namespace veskaro
