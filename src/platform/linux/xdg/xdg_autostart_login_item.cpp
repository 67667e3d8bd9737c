// SPDX-License-Identifier: MIT
#include "platform/linux/xdg/xdg_autostart_login_item.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/kit/files.h"

namespace veskaro {

namespace {

// Quoting of the desktop-entry Exec key: a quoted argument escapes the double
// quote, the backquote, the dollar sign and the backslash with a backslash,
// and every % is doubled (field codes).
QString quotedArgument(const QString& argument)
{
    QString out;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Strings in a .desktop file are escaped once more: a backslash is "\\".
QString escapedValue(const QString& value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

// The reverse of escapedValue(), with the other escapes a desktop may write.
QString unescapedValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

// The first argument of an Exec value, with its quoting removed.
QString firstArgument(const QString& exec)
{
    QString out;
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i).isSpace())
        ++i;
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            out += exec.at(i);
        }
    } else {
        for (; i < exec.size() && !exec.at(i).isSpace(); ++i)
            out += exec.at(i);
    }
    out.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return out;
}

// The line index of `key` in the [Desktop Entry] group, or -1.
qsizetype mainGroupLine(const QList<QByteArray>& lines, const QByteArray& key)
{
    bool inMainGroup = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inMainGroup && eq > 0 && line.left(eq).trimmed() == key)
            return i;
    }
    return -1;
}

QByteArray execLine(const QString& executable)
{
    return "Exec=" + escapedValue(quotedArgument(executable)).toUtf8();
}

bool isRunnable(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

} // namespace

bool XdgAutostartLoginItem::isInstalledProgram(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath() + QStringLiteral("/../lib/veskaro")).isDir();
}

QString XdgAutostartLoginItem::programOf(const QByteArray& entry)
{
    const QList<QByteArray> lines = entry.split('\n');
    const qsizetype at = mainGroupLine(lines, "Exec");
    if (at < 0)
        return {};
    const QByteArray line = lines.at(at).trimmed();
    return firstArgument(unescapedValue(QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed())));
}

Expected<XdgAutostartLoginItem::Refresh, LoginItem::Error> XdgAutostartLoginItem::refreshProgram()
{
    const auto bytes = files::readAll(m_entryPath);
    if (!bytes)
        return Refresh::Unchanged;
    const QString program = programOf(*bytes);
    const QString programPath =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const bool gone = !isRunnable(program);
    const bool takeOver = !gone && isInstalledProgram(m_executable) && !isInstalledProgram(programPath)
        && QFileInfo(programPath).canonicalFilePath() != QFileInfo(m_executable).canonicalFilePath();
    if (!gone && !takeOver)
        return Refresh::Unchanged;

    QList<QByteArray> lines = bytes->split('\n');
    const qsizetype at = mainGroupLine(lines, "Exec");
    if (at >= 0) {
        lines[at] = execLine(m_executable);
    } else {
        const qsizetype header = lines.indexOf("[Desktop Entry]");
        if (header < 0)
            return Refresh::Unchanged; // not an entry a desktop would start
        lines.insert(header + 1, execLine(m_executable));
    }
    if (auto written = files::writeAtomically(m_entryPath, lines.join('\n'), 0644); !written)
        return unexpected(Error{QStringLiteral("自動起動の設定を書き込めませんでした（%1）").arg(written.error().detail)});
    return Refresh::Rewritten;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executable, QString entryPath)
    : m_executable(std::move(executable)), m_entryPath(std::move(entryPath))
{
}

QString XdgAutostartLoginItem::defaultEntryPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/veskaro.desktop");
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executable)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Veskaro\n"
                                  "Comment=日本語の音声入力\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(escapedValue(quotedArgument(executable)));
    return text.toUtf8();
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    const auto bytes = files::readAll(m_entryPath);
    if (!bytes)
        return Status::NotRegistered;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : bytes->split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return Status::NotRegistered;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return Status::NotRegistered;
    }
    return Status::Enabled;
}

Expected<void, LoginItem::Error> XdgAutostartLoginItem::registerItem()
{
    const QString folder = m_entryPath.left(m_entryPath.lastIndexOf(QLatin1Char('/')));
    if (!QDir().mkpath(folder))
        return unexpected(Error{QStringLiteral("自動起動のフォルダーを作成できませんでした")});
    // The entry is not secret: 0644 like the entries the desktop writes.
    if (auto written = files::writeAtomically(m_entryPath, entryText(m_executable), 0644); !written)
        return unexpected(Error{QStringLiteral("自動起動の設定を書き込めませんでした（%1）").arg(written.error().detail)});
    return {};
}

Expected<void, LoginItem::Error> XdgAutostartLoginItem::unregisterItem()
{
    if (::unlink(QFile::encodeName(m_entryPath).constData()) != 0 && errno != ENOENT) {
        return unexpected(Error{QStringLiteral("自動起動の設定を削除できませんでした（%1）")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)))});
    }
    return {};
}

} // namespace veskaro
