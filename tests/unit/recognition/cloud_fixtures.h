// SPDX-License-Identifier: MIT
// Shared helpers of the cloud recognition tests.
#pragma once

#include <QFile>
#include <QString>

namespace veskaro::testing {

inline QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(VESKARO_TEST_DATA_DIR "/recognition_cloud/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace veskaro::testing
