// SPDX-License-Identifier: MIT
// A check for rendered windows: every visible single-line field shows its
// placeholder whole, since an example cut off in the middle explains nothing.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace veskaro::test {

inline void expectPlaceholdersShownWhole(const QWidget& window)
{
    int checked = 0;
    for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
        if (!field->isVisible() || field->placeholderText().isEmpty())
            continue;
        ++checked;
        const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
        const QMargins margins = field->textMargins();
        const int room = field->width() - 2 * frame - 2 * 2 - margins.left() - margins.right();
        EXPECT_GE(room, field->fontMetrics().horizontalAdvance(field->placeholderText()))
            << field->placeholderText().toStdString() << " in a field " << field->width() << " wide";
    }
    EXPECT_GT(checked, 0) << "no field with a placeholder is shown";
}

} // namespace veskaro::test
