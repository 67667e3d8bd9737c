// SPDX-License-Identifier: MIT
// The dictionary file: locations, reading, the guarded save and the sample;
// the rules, the word lists and the import are done by their own types.
#include "core/dictionary/stored_json_leftovers.h"
#include "core/dictionary/user_dictionary.h"

#include <mutex>

#include <QDir>
#include <QFileInfo>

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/dictionary_importer.h"
#include "core/dictionary/dictionary_vocabulary.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/dates.h"
#include "core/kit/json.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

namespace {

const QString kRecoveredFlag = QStringLiteral("veskaro.cloudSync.recovered.dictionary");

// "updatedAt" that is not a number, or a number no calendar date stands for,
// leaves the entry without a date instead of making the whole file
// undecodable; no date is ever invented for it.
std::optional<QDateTime> lenientDate(const QJsonObject& object)
{
    const QJsonValue v = object.value(QStringLiteral("updatedAt"));
    if (!v.isDouble())
        return std::nullopt;
    const QDateTime date = dates::fromReferenceSeconds(v.toDouble());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void addDate(json::Value& v, const std::optional<QDateTime>& date)
{
    if (date && date->isValid())
        v.add(QStringLiteral("updatedAt"), json::Value::date(*date));
}

std::optional<UserDictionary::Rule> decodeRule(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    json::ObjectReader r(object, path);
    UserDictionary::Rule rule;
    rule.pattern = r.string(QStringLiteral("pattern"));
    rule.replacement = r.string(QStringLiteral("replacement"));
    rule.isRegex = r.optBool(QStringLiteral("isRegex"));
    rule.comment = r.optString(QStringLiteral("comment"));
    rule.enabled = r.optBool(QStringLiteral("enabled"));
    rule.group = r.optString(QStringLiteral("group"));
    rule.updatedAt = lenientDate(object);
    if (!r.ok())
        return std::nullopt;
    return rule;
}

std::optional<UserDictionary::Hint> decodeHint(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    json::ObjectReader r(object, path);
    UserDictionary::Hint hint;
    hint.word = r.string(QStringLiteral("word"));
    hint.reading = r.optString(QStringLiteral("reading"));
    hint.updatedAt = lenientDate(object);
    if (!r.ok())
        return std::nullopt;
    return hint;
}

json::Value encodeRule(const UserDictionary::Rule& rule)
{
    json::Value v = json::object();
    v.add(QStringLiteral("pattern"), rule.pattern);
    v.add(QStringLiteral("replacement"), rule.replacement);
    v.addOptional(QStringLiteral("isRegex"), rule.isRegex);
    v.addOptional(QStringLiteral("comment"), rule.comment);
    v.addOptional(QStringLiteral("enabled"), rule.enabled);
    v.addOptional(QStringLiteral("group"), rule.group);
    addDate(v, rule.updatedAt);
    return v;
}

json::Value encodeHint(const UserDictionary::Hint& hint)
{
    json::Value v = json::object();
    v.add(QStringLiteral("word"), hint.word);
    v.addOptional(QStringLiteral("reading"), hint.reading);
    addDate(v, hint.updatedAt);
    return v;
}

json::Value encodeFile(const UserDictionary::File& file)
{
    json::Value::Array rules;
    for (const auto& rule : file.rules)
        rules.push_back(encodeRule(rule));
    json::Value v = json::object();
    v.add(QStringLiteral("rules"), json::Value(std::move(rules)));
    if (file.contextWords)
        v.add(QStringLiteral("contextWords"), json::Value::stringArray(*file.contextWords));
    if (file.hints) {
        json::Value::Array hints;
        for (const auto& hint : *file.hints)
            hints.push_back(encodeHint(hint));
        v.add(QStringLiteral("hints"), json::Value(std::move(hints)));
    }
    return v;
}

} // namespace

// --- Errors ---

QString UserDictionary::description(ImportError error)
{
    switch (error) {
    case ImportError::Unreadable:
        return QStringLiteral("ファイルを読み込めませんでした");
    case ImportError::UnrecognizedFormat:
        return QStringLiteral("対応していない形式です（辞書CSV、Veskaroの辞書JSON、単語のJSON配列、または1行1項目のテキスト）");
    case ImportError::TooLarge:
        return QStringLiteral("ファイルが大きすぎます（辞書は最大 5MB まで）");
    case ImportError::TooManyEntries:
        return QStringLiteral("項目が多すぎます（置換ルール・認識ヒント単語は各 10,000 件まで）");
    }
    return {};
}

QString UserDictionary::ImportFailure::description() const
{
    if (importError)
        return UserDictionary::description(*importError);
    return saveError ? saveError->description() : QString();
}

QString UserDictionary::ImportFailure::logDescription() const
{
    if (importError) {
        switch (*importError) {
        case ImportError::Unreadable:
            return QStringLiteral("辞書の読み込みに失敗しました: ファイルを読めません");
        case ImportError::UnrecognizedFormat:
            return QStringLiteral("辞書の読み込みに失敗しました: 形式を認識できません");
        case ImportError::TooLarge:
            return QStringLiteral("辞書の読み込みに失敗しました: ファイルが大きすぎます");
        case ImportError::TooManyEntries:
            return QStringLiteral("辞書の読み込みに失敗しました: 項目が多すぎます");
        }
    }
    return saveError ? saveError->logDescription() : QString();
}

// --- Locations ---

QString UserDictionary::directoryPath()
{
    return AppDataDirectory::path();
}

QString UserDictionary::filePath()
{
    return directoryPath() + QStringLiteral("/dictionary.json");
}

QString UserDictionary::historyDirectory()
{
    return directoryPath() + QStringLiteral("/history");
}

UserDictionary::UserDictionary(const QString& filePath, UserDefaults& defaults, const Clock& clock,
                               UserContentNotifications& notifications)
    : m_storePath(filePath), m_defaults(&defaults), m_clock(&clock), m_notifications(&notifications)
{
    if (m_storePath == UserDictionary::filePath())
        ensureFileExists();
    else
        AppDataDirectory::ensure(QFileInfo(m_storePath).path());
}

int UserDictionary::removeStaleTemporaryFiles(const QDateTime& now) const
{
    return StoredJSONFile::removeStaleTemporaryFiles(m_storePath, now.addSecs(-kStaleTemporaryFileAge.count()));
}

// --- Encoding ---

QString UserDictionary::trimmedWord(const QString& word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && (word[start] == u' ' || word[start] == u'\t'))
        ++start;
    while (end > start && (word[end - 1] == u' ' || word[end - 1] == u'\t'))
        --end;
    return word.mid(start, end - start);
}

QByteArray UserDictionary::encode(const File& file)
{
    return json::write(encodeFile(file), json::WriteOptions{.pretty = true, .sortKeys = true, .escapeSlash = false});
}

std::optional<UserDictionary::File> UserDictionary::decode(const QByteArray& bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    json::ObjectReader top(parsed->toObject());
    File file;
    const QJsonArray rules = top.array(QStringLiteral("rules"));
    file.contextWords = top.optStringArray(QStringLiteral("contextWords"));
    const auto hints = top.optArray(QStringLiteral("hints"));
    if (!top.ok())
        return std::nullopt;
    for (qsizetype k = 0; k < rules.size(); ++k) {
        auto rule = decodeRule(rules[k], QStringLiteral("rules.") + QString::number(k));
        if (!rule)
            return std::nullopt;
        file.rules.append(std::move(*rule));
    }
    if (hints) {
        file.hints.emplace();
        for (qsizetype k = 0; k < hints->size(); ++k) {
            auto hint = decodeHint(hints->at(k), QStringLiteral("hints.") + QString::number(k));
            if (!hint)
                return std::nullopt;
            file.hints->append(std::move(*hint));
        }
    }
    return file;
}

// --- Load and save ---

UserDictionary::File UserDictionary::load() const
{
    auto loaded = StoredJSONFile::load<File>(m_storePath, &UserDictionary::decode);
    if (!loaded) {
        // A broken dictionary switches the rules off.
        StoredJSONFile::logBroken(m_storePath, loaded.error(), QStringLiteral("辞書"));
        return File::empty();
    }
    return loaded.value() ? std::move(*loaded.value()) : File::empty();
}

Expected<UserDictionary::File, StoredJSONFile::LoadError> UserDictionary::loadChecked() const
{
    auto loaded = StoredJSONFile::load<File>(m_storePath, &UserDictionary::decode);
    if (!loaded)
        return unexpected(loaded.error());
    return loaded.value() ? std::move(*loaded.value()) : File::empty();
}

void UserDictionary::announceSaved(bool keptAside) const
{
    StoredJSONFile::announceUserContentSaved(keptAside, m_storePath == filePath(), *m_defaults, kRecoveredFlag,
                                             *m_notifications, UserContentNotifications::Store::Dictionary);
}

Expected<void, UserDictionary::SaveError> UserDictionary::save(const File& file) const
{
    const QByteArray bytes = encode(file);
    const bool standard = m_storePath == filePath();
    return StoredJSONFile::saveUserContent(
        m_storePath, bytes, [](const QByteArray& b) { return decode(b).has_value(); }, m_clock->now(),
        QStringLiteral("辞書"), standard, *m_defaults, kRecoveredFlag, *m_notifications,
        UserContentNotifications::Store::Dictionary);
}

UserDictionary::File UserDictionary::sample()
{
    File file;
    Rule first;
    first.pattern = QStringLiteral("ヴェスカロ");
    first.replacement = QStringLiteral("Veskaro");
    first.comment = QStringLiteral("サンプル: カタカナ→正式表記");
    Rule second;
    second.pattern = QStringLiteral("オルヴェンデル");
    second.replacement = QStringLiteral("尾瑠弁電");
    second.comment = QStringLiteral("サンプル: 社名・団体名");
    file.rules = {first, second};
    file.contextWords = QStringList{QStringLiteral("Veskaro"), QStringLiteral("尾瑠弁電")};
    return file;
}

void UserDictionary::ensureFileExists()
{
    const QString path = filePath();
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return;
    AppDataDirectory::ensure(directoryPath());
    const QByteArray bytes = json::write(encodeFile(sample()), json::WriteOptions{.pretty = true, .sortKeys = false, .escapeSlash = false});
    // Losing the race to another writer is fine: whatever it wrote stays.
    if (!files::writeAtomicallyIfAbsent(path, bytes) && !QFileInfo(path).exists())
        DiagnosticLog::write(QStringLiteral("サンプル辞書を書き込めませんでした"));
}

// --- Rules, words, import and export: each done by its own type ---

CompiledDictionary UserDictionary::compiled(RegexGuard& guard) const
{
    return CompiledDictionary(load().rules, guard);
}

QString UserDictionary::apply(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    return CompiledDictionary(rules, guard).apply(text);
}

int UserDictionary::matchCount(const QList<Rule>& rules, const QString& text, RegexGuard& guard)
{
    return CompiledDictionary(rules, guard).matchCount(text);
}

QStringList UserDictionary::contextWords() const
{
    return DictionaryVocabulary::contextWords(load());
}

UserDictionary::RecognitionHintSources UserDictionary::recognitionHintSources() const
{
    return DictionaryVocabulary::recognitionHintSources(load());
}

QStringList UserDictionary::keytermWords() const
{
    return DictionaryVocabulary::keytermWords(load());
}

QCoro::Task<Expected<UserDictionary::FileImport, UserDictionary::ImportFailure>>
UserDictionary::importEntries(QString path) const
{
    return DictionaryImporter::importEntries(*this, std::move(path));
}

QCoro::Task<Expected<UserDictionary::ImportResult, UserDictionary::ImportFailure>>
UserDictionary::mergeInBackground(File file, QDateTime now) const
{
    return DictionaryImporter::mergeInBackground(*this, std::move(file), std::move(now));
}

Expected<UserDictionary::ImportResult, UserDictionary::ImportFailure> UserDictionary::merge(const File& file,
                                                                                           const QDateTime& now) const
{
    return DictionaryImporter::mergeInto(*this, file, now);
}

Expected<UserDictionary::ImportResult, UserDictionary::ImportFailure>
UserDictionary::merge(const File& file, const QDateTime& now, const RegexVerdicts& verdicts) const
{
    return DictionaryImporter::mergeInto(*this, file, now, verdicts);
}

Expected<void, files::FileError> UserDictionary::exportCSV(const QString& destination) const
{
    return DictionaryImporter::exportCSV(*this, destination);
}

Expected<void, files::FileError> UserDictionary::exportJSON(const QString& destination) const
{
    return DictionaryImporter::exportJSON(*this, destination);
}

} // namespace veskaro
