// SPDX-License-Identifier: MIT
// Why a help source was refused: the file (or folder), the line where one
// applies, and a Japanese reason that tells the author how to fix it.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

struct HelpParseError {
    QString file;
    std::optional<int> line; // 1-based, front matter included
    QString reason;

    // "file:line: reason", or "file: reason" without a line.
    [[nodiscard]] QString description() const
    {
        QString text = file;
        if (line)
            text += QLatin1Char(':') + QString::number(*line);
        return text + QStringLiteral(": ") + reason;
    }

    friend bool operator==(const HelpParseError&, const HelpParseError&) = default;
};

} // namespace veskaro
