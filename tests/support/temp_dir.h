// SPDX-License-Identifier: MIT
// A fixture with a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace veskaro::testing {

// Gives each test a temporary folder that is made with the fixture object and removed with it, and
// resolves the names a test uses against that folder.
class TempDirTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString root() const { return m_dir.path(); }

    void writeFile(const QString& name, const QByteArray& data) const
    {
        QFile f(path(name));
        // A failed ASSERT_TRUE returns from this helper only; the calling test records the failure
        // and goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray readFile(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace veskaro::testing
