// SPDX-License-Identifier: MIT
// The pieces the file-transcription tests share: recognisers whose answers
// are scripted and take virtual time, and the replayed answers.
#pragma once

#include <QFile>

#include "support/scripted_recogniser.h"

namespace veskaro::testing {

inline QByteArray replayed(const QString& name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/file_transcription/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace veskaro::testing
