// SPDX-License-Identifier: MIT
#include "headless_session.h"

#include <QProcess>

#include "core/kit/regex.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

namespace veskaro::e2e {

std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int ms)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(ms))
        return std::nullopt;
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QString> missingSessionPart()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !run(QStringLiteral("xdpyinfo"), {}))
        return QStringLiteral("no X server");
    const auto tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree || !tree->contains("\"trayer\""))
        return QStringLiteral("no tray host");
    if (!run(QStringLiteral("xdotool"), {QStringLiteral("version")}))
        return QStringLiteral("no xdotool");
    const auto sources = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!sources || !sources->contains("vmic"))
        return QStringLiteral("no virtual microphone");
    const auto owner = run(QStringLiteral("dbus-send"),
                           {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                            QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                            QStringLiteral("string:org.freedesktop.secrets")});
    if (!owner || !owner->contains("boolean true"))
        return QStringLiteral("no key ring on the session bus");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("--version")}))
        return QStringLiteral("no espeak-ng");
    return std::nullopt;
}

bool pressKeys(const QString& combination)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}).has_value();
}

bool isRecordingFromVirtualMicrophone(qint64 pid)
{
    const auto sources = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    const auto outputs = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!sources || !outputs)
        return false;
    QString vmicIndex;
    for (const QByteArray& line : sources->split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && fields[1] == "vmic")
            vmicIndex = QString::fromLatin1(fields[0]);
    }
    // One block per stream: its source index and the process that opened it.
    const QString pidLine = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    const QString sourceLine = QStringLiteral("Source: ") + vmicIndex;
    for (const QString& block : QString::fromUtf8(*outputs).split(QStringLiteral("Source Output #"))) {
        bool fromVmic = false;
        for (const QString& line : block.split(QLatin1Char('\n')))
            if (line.trimmed() == sourceLine)
                fromVmic = true;
        if (fromVmic && block.contains(pidLine))
            return true;
    }
    return false;
}

bool feedVirtualMicrophone(const QString& wavPath)
{
    return run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wavPath}, 30000).has_value();
}

bool writeJapaneseSpeech(const QString& kana, const QString& wavPath)
{
    return run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("ja"), QStringLiteral("-s"),
                                             QStringLiteral("150"), QStringLiteral("-w"), wavPath, kana})
        .has_value();
}

std::optional<Rect> trayIconOf(const QString& windowClass)
{
    const auto tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree)
        return std::nullopt;
    // "0x1e00003 "veskaro": ("veskaro" "Veskaro")  22x22+0+0  +1180+5"
    const Regex pattern =
        Regex::builtIn(QStringLiteral("\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    const QString marker = QStringLiteral("(\"%1\" ").arg(windowClass);
    for (const QString& line : QString::fromUtf8(*tree).split(QLatin1Char('\n'))) {
        if (!line.contains(marker))
            continue;
        const auto found = pattern.firstMatch(line);
        if (!found || !found.value())
            continue;
        const RegexMatch& match = *found.value();
        const Rect r{match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                     match.captured(2).toInt()};
        // The icon sits in the tray host on the top edge; the program's other
        // windows (the recording panel, unmapped windows) do not.
        if (r.width > 1 && r.width <= 64 && r.height > 1 && r.height <= 64 && r.y >= 0 && r.y < 64)
            return r;
    }
    return std::nullopt;
}

bool moveMouseTo(int x, int y)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)})
        .has_value();
}

std::optional<QString> toolTipOf(qint64 pid)
{
    static const bool initialised = atspi_init() >= 0;
    if (!initialised)
        return std::nullopt;
    atspi_set_timeout(1000, 1000);
    std::optional<QString> found;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (gint i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (qint64(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            const gint windows = atspi_accessible_get_child_count(app, nullptr);
            for (gint w = 0; w < windows && !found; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window)
                    continue;
                if (atspi_accessible_get_role(window, nullptr) == ATSPI_ROLE_TOOL_TIP) {
                    if (gchar* name = atspi_accessible_get_name(window, nullptr)) {
                        found = QString::fromUtf8(name);
                        g_free(name);
                    }
                }
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    if (desktop)
        g_object_unref(desktop);
    return found;
}

} // namespace veskaro::e2e
