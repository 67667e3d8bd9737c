// SPDX-License-Identifier: MIT
#include "platform/linux/xdg/json_file_user_defaults.h"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "core/kit/dates.h"
#include "core/kit/files.h"
#include "core/kit/json.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// A temporary file older than this belongs to no save still under way.
constexpr qint64 kStaleTemporaryFileAge = 10; // seconds

// Each value is made in its optional: a variant moved in from a temporary
// makes GCC 12 warn, in the sanitizer build, that the string alternatives it
// does not hold may be used uninitialised.
std::optional<UserDefaults::Value> decodeEntry(const QJsonValue& entry)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject o = entry.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && v.isBool())
        return std::make_optional<UserDefaults::Value>(v.toBool());
    if (type == QLatin1String("int") && v.isDouble()) {
        json::ObjectReader r(o);
        if (const auto i = r.optInt(QStringLiteral("value")); i && r.ok())
            return std::make_optional<UserDefaults::Value>(*i);
        return std::nullopt;
    }
    if (type == QLatin1String("double") && v.isDouble())
        return std::make_optional<UserDefaults::Value>(v.toDouble());
    if (type == QLatin1String("string") && v.isString())
        return std::make_optional<UserDefaults::Value>(v.toString());
    if (type == QLatin1String("date") && v.isDouble() && std::isfinite(v.toDouble())) {
        const QDateTime t = dates::fromReferenceSeconds(v.toDouble());
        if (t.isValid())
            return std::make_optional<UserDefaults::Value>(t);
        return std::nullopt;
    }
    if (type == QLatin1String("stringArray") && v.isArray()) {
        QStringList list;
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString())
                return std::nullopt;
            list << e.toString();
        }
        return std::make_optional<UserDefaults::Value>(list);
    }
    return std::nullopt;
}

json::Value encodeEntry(const UserDefaults::Value& value)
{
    return std::visit(
        [](const auto& v) -> json::Value {
            using T = std::decay_t<decltype(v)>;
            json::Value entry = json::object();
            if constexpr (std::is_same_v<T, bool>)
                entry.add(QStringLiteral("type"), "bool").add(QStringLiteral("value"), v);
            else if constexpr (std::is_same_v<T, qint64>)
                entry.add(QStringLiteral("type"), "int").add(QStringLiteral("value"), v);
            else if constexpr (std::is_same_v<T, double>)
                entry.add(QStringLiteral("type"), "double").add(QStringLiteral("value"), v);
            else if constexpr (std::is_same_v<T, QString>)
                entry.add(QStringLiteral("type"), "string").add(QStringLiteral("value"), v);
            else if constexpr (std::is_same_v<T, QDateTime>)
                entry.add(QStringLiteral("type"), "date").add(QStringLiteral("value"), json::Value::date(v));
            else
                entry.add(QStringLiteral("type"), "stringArray")
                    .add(QStringLiteral("value"), json::Value::stringArray(v));
            return entry;
        },
        value);
}

} // namespace

JsonFileUserDefaults::JsonFileUserDefaults(QString path, QObject* parent)
    : UserDefaults(parent), m_path(std::move(path))
{
    // A save cut short by a crash leaves its temporary file; one this old
    // belongs to no save still under way.
    files::removeStaleTemporaryFiles(m_path, QDateTime::currentDateTimeUtc().addSecs(-kStaleTemporaryFileAge));
    load();
    // Covers an instance that outlives the event loop (owned by a global or leaked).
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

JsonFileUserDefaults::~JsonFileUserDefaults()
{
    flush();
}

QString JsonFileUserDefaults::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Veskaro/defaults.json");
}

void JsonFileUserDefaults::load()
{
    const auto bytes = files::readAll(m_path);
    if (!bytes) {
        if (bytes.error().kind != files::FileErrorKind::NotFound)
            moveAside(QStringLiteral("読み取れません（%1）").arg(bytes.error().detail));
        return;
    }
    const auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->isObject()) {
        moveAside(QStringLiteral("内容を解釈できません"));
        return;
    }
    const QJsonObject root = parsed->toObject();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto v = decodeEntry(it.value()))
            m_values.emplace(it.key(), std::move(*v));
        else
            m_unknown.emplace(it.key(), it.value());
    }
}

void JsonFileUserDefaults::moveAside(const QString& reason)
{
    const QString stamp = dates::formatFixed(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyyMMdd-HHmmss"),
                                             QTimeZone::utc());
    QString target = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; files::exists(target); ++n)
        target = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0) {
        m_writable = false;
        DiagnosticLog::write(QStringLiteral("設定ファイルが%1。退避できなかったため、設定の変更は保存しません").arg(reason));
        return;
    }
    DiagnosticLog::write(QStringLiteral("設定ファイルが%1。%2 に退避し、既定の設定で始めます")
                             .arg(reason, target.mid(target.lastIndexOf(QLatin1Char('/')) + 1)));
}

std::optional<UserDefaults::Value> JsonFileUserDefaults::value(const QString& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void JsonFileUserDefaults::setValue(const QString& key, const Value& value)
{
    const auto it = m_values.find(key);
    if (it != m_values.end() && it->second == value)
        return;
    m_values[key] = value;
    m_unknown.erase(key);
    scheduleWrite();
    Q_EMIT changed(key);
}

void JsonFileUserDefaults::remove(const QString& key)
{
    const bool had = m_values.erase(key) > 0;
    const bool hadUnknown = m_unknown.erase(key) > 0;
    if (!had && !hadUnknown)
        return;
    scheduleWrite();
    if (had)
        Q_EMIT changed(key);
}

QStringList JsonFileUserDefaults::keys() const
{
    QStringList out;
    for (const auto& [key, _] : m_values)
        out << key;
    return out;
}

QStringList JsonFileUserDefaults::unreadableKeys() const
{
    QStringList out;
    for (const auto& [key, _] : m_unknown)
        out << key;
    return out;
}

void JsonFileUserDefaults::scheduleWrite()
{
    m_dirty = true;
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_writeScheduled = false;
        flush();
    });
}

bool JsonFileUserDefaults::flush()
{
    if (!m_dirty)
        return true;
    if (!m_writable)
        return false;
    json::Value root = json::object();
    std::map<QString, json::Value> entries;
    for (const auto& [key, v] : m_values)
        entries.emplace(key, encodeEntry(v));
    for (const auto& [key, raw] : m_unknown)
        entries.emplace(key, json::Value::fromQt(raw));
    for (auto& [key, entry] : entries)
        root.add(key, std::move(entry));
    QByteArray bytes = json::write(root, json::WriteOptions{.pretty = true, .sortKeys = true});
    bytes += '\n';

    const QString folder = m_path.left(m_path.lastIndexOf(QLatin1Char('/')));
    if (!folder.isEmpty()) {
        if (auto made = files::ensurePrivateDirectory(folder); !made) {
            DiagnosticLog::write(QStringLiteral("設定フォルダーを作成できませんでした（%1）").arg(made.error().detail));
            return false;
        }
    }
    if (auto written = files::writeAtomically(m_path, bytes, 0600); !written) {
        DiagnosticLog::write(QStringLiteral("設定ファイルを保存できませんでした（%1）").arg(written.error().detail));
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace veskaro
