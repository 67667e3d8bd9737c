// SPDX-License-Identifier: MIT
// Puts a folder of stand-in programs first on PATH for as long as it lives.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace veskaro::testing {

class PathPrefix {
public:
    explicit PathPrefix(const QString& dir) : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", QByteArray(QFile::encodeName(dir) + ':' + m_old));
    }
    ~PathPrefix() { qputenv("PATH", m_old); }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    QByteArray m_old;
};

} // namespace veskaro::testing
