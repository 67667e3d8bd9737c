// SPDX-License-Identifier: MIT
// Writes one past dictation into a history folder as the program stores it
// (a sidecar text under a dated base name), for tests that read a history.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QString>

#include "core/history/history_file_name.h"
#include "core/history/history_text.h"
#include "core/kit/files.h"

namespace veskaro::testing {

inline void writeHistorySidecar(const QString& folder, const QDateTime& at, const QString& raw,
                                const QString& finalText)
{
    QDir().mkpath(folder);
    HistoryText::Record record;
    record.raw = raw;
    record.engine = QStringLiteral("elevenlabs");
    record.finalText = finalText;
    const QString path = folder + QLatin1Char('/') + HistoryFileName::uniqueBase(folder, at) + QStringLiteral(".txt");
    ASSERT_TRUE(files::writeAtomically(path, HistoryText::compose(record).toUtf8()));
}

} // namespace veskaro::testing
