// SPDX-License-Identifier: MIT
#include "platform/linux/xdg_autostart_login_item.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QDir>
#include <QFile>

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

} // namespace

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
