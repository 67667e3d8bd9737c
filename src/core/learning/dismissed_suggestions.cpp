// SPDX-License-Identifier: MIT
#include "core/learning/dismissed_suggestions.h"

#include <algorithm>
#include <optional>

#include <QFileInfo>
#include <QJsonArray>

#include "core/dictionary/stored_json_file.h"
#include "core/kit/clock.h"
#include "core/kit/json.h"
#include "core/kit/text.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// Keeps a set of strings as the "keys" array of one JSON object on disk. load() and addAll() both
// read the file through StoredJSONFile with decode as the parser; addAll() merges its keys into
// what it just read and hands the whole set to save(), which sorts, serialises and replaces the
// file. The object holds no copy of the set, so every call works from the file's present content.
std::optional<QSet<QString>> decode(const QByteArray& bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    json::ObjectReader reader(parsed->toObject());
    const std::optional<QStringList> keys = reader.optStringArray(QStringLiteral("keys"));
    // A document without a usable "keys" array is broken, not empty: save() relies on that
    // difference to judge the file it is about to replace.
    if (!reader.ok() || !keys)
        return std::nullopt;
    return QSet<QString>(keys->cbegin(), keys->cend());
}

} // namespace

DismissedSuggestions::DismissedSuggestions(const Clock& clock) : DismissedSuggestions(filePath(), clock) {}

DismissedSuggestions::DismissedSuggestions(QString fileURL, const Clock& clock)
    : m_path(std::move(fileURL)), m_clock(&clock)
{
}

QString DismissedSuggestions::filePath()
{
    return AppDataDirectory::filePath(QStringLiteral("dismissed-suggestions.json"));
}

QSet<QString> DismissedSuggestions::load() const
{
    auto loaded = StoredJSONFile::load<QSet<QString>>(m_path, &decode);
    // Two levels to check: the load can fail, or succeed and still carry no set. Both read as
    // nothing dismissed.
    if (!loaded || !loaded.value())
        return {};
    return std::move(*loaded.value());
}

void DismissedSuggestions::add(const QString& key) const
{
    addAll(QStringList{key});
}

void DismissedSuggestions::addAll(const QStringList& keys) const
{
    auto loaded = StoredJSONFile::load<QSet<QString>>(m_path, &decode);
    // A file that cannot be read may hold every earlier dismissal: leave it be
    // and let this one go unremembered.
    if (!loaded && loaded.error() == StoredJSONFile::LoadError::Unreadable)
        return;
    // Any other failure starts from an empty set; prepareForWrite() in save() then deals with the
    // old file.
    QSet<QString> set = loaded && loaded.value() ? std::move(*loaded.value()) : QSet<QString>();
    for (const QString& key : keys)
        set.insert(key);
    save(set);
}

void DismissedSuggestions::save(const QSet<QString>& keys) const
{
    AppDataDirectory::ensure(QFileInfo(m_path).path());
    // A QSet has no fixed order, so sorting keeps the written order from depending on hashing.
    // Comparing NFC forms puts composed and decomposed spellings side by side, but they stay
    // separate keys.
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return text::compareScalars(text::nfc(a), text::nfc(b)) < 0;
    });
    json::Value object = json::object();
    object.add(QStringLiteral("keys"), json::Value::stringArray(sorted));
    const QByteArray bytes =
        json::write(object, json::WriteOptions{.pretty = true, .sortKeys = true, .escapeSlash = true});

    // Must come before the write: it tests the file now on disk with decode, and on failure
    // nothing is written.
    auto prepared = StoredJSONFile::prepareForWrite(
        m_path, [](const QByteArray& b) { return decode(b).has_value(); }, m_clock->now());
    if (!prepared) {
        DiagnosticLog::write(QStringLiteral("却下した候補を保存できませんでした: ") + prepared.error().logDescription());
        return;
    }
    // Only the file name is logged, not the folder path.
    if (prepared->keptAside())
        DiagnosticLog::write(QStringLiteral("壊れた却下候補ファイルを退避しました: ")
                             + QFileInfo(*prepared->keptAside()).fileName());
    if (auto written = prepared->write(bytes); !written)
        DiagnosticLog::write(QStringLiteral("却下した候補を保存できませんでした (") + written.error().detail
                             + QLatin1Char(')'));
}

} // namespace veskaro
