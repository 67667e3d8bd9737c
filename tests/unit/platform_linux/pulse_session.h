// SPDX-License-Identifier: MIT
// The PulseAudio server of the test session, driven with pactl: whether one
// runs, modules a test loads for itself (and unloads), sink mute states.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace veskaro::testing {

inline QString pactl(const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    const bool done = p.waitForFinished(10000);
    if (ok)
        *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool pulseRuns()
{
    bool ok = false;
    pactl({QStringLiteral("info")}, &ok);
    return ok;
}

// A module loaded for one test, unloaded when it ends (unless already gone).
class PulseModule {
public:
    PulseModule(const QString& name, const QStringList& arguments)
    {
        bool ok = false;
        const QString index = pactl(QStringList{QStringLiteral("load-module"), name} + arguments, &ok);
        if (ok)
            m_index = index;
    }
    ~PulseModule() { unload(); }
    PulseModule(const PulseModule&) = delete;
    PulseModule& operator=(const PulseModule&) = delete;
    [[nodiscard]] bool loaded() const { return !m_index.isEmpty(); }
    void unload()
    {
        if (!m_index.isEmpty())
            pactl({QStringLiteral("unload-module"), std::exchange(m_index, QString())});
    }

private:
    QString m_index;
};

inline bool sinkMuted(const QString& sink)
{
    return pactl({QStringLiteral("get-sink-mute"), sink}).contains(QStringLiteral("yes"));
}

inline void setSinkMuted(const QString& sink, bool muted)
{
    pactl({QStringLiteral("set-sink-mute"), sink, muted ? QStringLiteral("1") : QStringLiteral("0")});
}

// A name of this process's own, so that test programs running side by side
// never share a device.
inline QString uniqueName(const char* base)
{
    return QString::fromLatin1(base) + QLatin1Char('_') + QString::number(QCoreApplication::applicationPid());
}

} // namespace veskaro::testing
