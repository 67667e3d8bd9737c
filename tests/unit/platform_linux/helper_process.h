// SPDX-License-Identifier: MIT
// A second process for tests that need one (a program killed mid-way, a
// sibling application on the bus): this same test program started again with
// VESKARO_TEST_HELPER=<role>, running only the helper test of that role.
// The helper says "@@<word>" lines on its standard output.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>

#include "support/wait.h"

namespace veskaro::testing {

inline QByteArray helperRole()
{
    return qgetenv("VESKARO_TEST_HELPER");
}

class HelperProcess {
public:
    HelperProcess(const QString& role, const QString& testName, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESKARO_TEST_HELPER"), role);
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=") + testName, QStringLiteral("--gtest_brief=1")});
    }
    ~HelperProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for the line "@@<word>".
    bool waitFor(const QByteArray& word, int ms = 10000)
    {
        return veskaro::testing::waitFor(
            [&] {
                m_out += m_process.readAllStandardOutput();
                return m_out.contains(QByteArray(QByteArray("@@") + word + QByteArray("\n")));
            },
            ms);
    }
    void say(const QByteArray& line) { m_process.write(line + '\n'); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_out;
};

// In a helper: one line to the test that started it.
inline void tellParent(const char* word)
{
    std::printf("@@%s\n", word);
    std::fflush(stdout);
}

} // namespace veskaro::testing
