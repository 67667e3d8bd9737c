// SPDX-License-Identifier: MIT
// The snippet file: reading, the guarded save, the sample, normalisation and match.
#include "core/dictionary/stored_json_leftovers.h"
#include "core/dictionary/snippet_store.h"

#include <QFileInfo>
#include <QJsonArray>

#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/json.h"
#include "core/kit/kana.h"
#include "core/kit/text.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

namespace {

std::optional<SnippetStore::Snippet> decodeSnippet(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    json::ObjectReader r(object, path);
    SnippetStore::Snippet snippet;
    snippet.trigger = r.string(QStringLiteral("trigger"));
    snippet.content = r.string(QStringLiteral("content"));
    snippet.comment = r.optString(QStringLiteral("comment"));
    if (!r.ok())
        return std::nullopt;
    // A date that cannot be read leaves this snippet undated, the file decodable.
    const QJsonValue updated = object.value(QStringLiteral("updatedAt"));
    if (updated.isDouble())
        snippet.updatedAt = dates::fromReferenceSeconds(updated.toDouble());
    return snippet;
}

json::Value encodeSnippet(const SnippetStore::Snippet& snippet)
{
    json::Value v = json::object();
    v.add(QStringLiteral("trigger"), snippet.trigger);
    v.add(QStringLiteral("content"), snippet.content);
    v.addOptional(QStringLiteral("comment"), snippet.comment);
    if (snippet.updatedAt)
        v.add(QStringLiteral("updatedAt"), json::Value::date(*snippet.updatedAt));
    return v;
}

char32_t firstScalar(QStringView s)
{
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

} // namespace

// --- Locations ---

QString SnippetStore::filePath()
{
    return AppDataDirectory::filePath(QStringLiteral("snippets.json"));
}

SnippetStore::SnippetStore(UserDefaults& defaults, const Clock& clock, UserContentNotifications& notifications)
    : SnippetStore(filePath(), defaults, clock, notifications)
{
    ensureFileExists();
}

SnippetStore::SnippetStore(QString fileURL, UserDefaults& defaults, const Clock& clock,
                           UserContentNotifications& notifications)
    : m_path(std::move(fileURL)), m_defaults(&defaults), m_clock(&clock), m_notifications(&notifications)
{
}

int SnippetStore::removeStaleTemporaryFiles(const QDateTime& now) const
{
    return StoredJSONFile::removeStaleTemporaryFiles(m_path, now.addSecs(-kStaleTemporaryFileAge.count()));
}

// --- Encoding ---

QByteArray SnippetStore::encode(const File& file)
{
    json::Value::Array snippets;
    for (const Snippet& snippet : file.snippets)
        snippets.push_back(encodeSnippet(snippet));
    json::Value v = json::object();
    v.add(QStringLiteral("snippets"), json::Value(std::move(snippets)));
    return json::write(v, json::WriteOptions{.pretty = true, .sortKeys = false, .escapeSlash = false});
}

std::optional<SnippetStore::File> SnippetStore::decode(const QByteArray& bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    json::ObjectReader top(parsed->toObject());
    const QJsonArray snippets = top.array(QStringLiteral("snippets"));
    if (!top.ok())
        return std::nullopt;
    File file;
    file.snippets.reserve(snippets.size());
    for (qsizetype k = 0; k < snippets.size(); ++k) {
        auto snippet = decodeSnippet(snippets[k], QStringLiteral("snippets.") + QString::number(k));
        if (!snippet)
            return std::nullopt;
        file.snippets.append(std::move(*snippet));
    }
    return file;
}

// --- Load and save ---

QList<SnippetStore::Snippet> SnippetStore::load() const
{
    auto loaded = loadChecked();
    if (!loaded) {
        // A broken snippet file switches the snippets off.
        StoredJSONFile::logBroken(m_path, loaded.error(), QStringLiteral("定型文"));
        return {};
    }
    return std::move(*loaded);
}

Expected<QList<SnippetStore::Snippet>, StoredJSONFile::LoadError> SnippetStore::loadChecked() const
{
    auto loaded = StoredJSONFile::load<File>(m_path, &SnippetStore::decode);
    if (!loaded)
        return unexpected(loaded.error());
    return loaded.value() ? std::move(loaded.value()->snippets) : QList<Snippet>();
}

Expected<void, SnippetStore::SaveError> SnippetStore::save(const File& file) const
{
    const QByteArray bytes = encode(file);
    const bool standard = m_path == filePath();
    if (standard)
        AppDataDirectory::ensure(AppDataDirectory::path());
    return StoredJSONFile::saveUserContent(
        m_path, bytes, [](const QByteArray& b) { return decode(b).has_value(); }, m_clock->now(),
        QStringLiteral("定型文"), standard, *m_defaults, kRecoveredFlag, *m_notifications,
        UserContentNotifications::Store::Snippets);
}

void SnippetStore::announceSaved(bool keptAside) const
{
    StoredJSONFile::announceUserContentSaved(keptAside, m_path == filePath(), *m_defaults, kRecoveredFlag,
                                             *m_notifications, UserContentNotifications::Store::Snippets);
}

SnippetStore::Snippet SnippetStore::sample()
{
    return Snippet{QStringLiteral("マイアドレス"), QStringLiteral("taro.yamada@example.com"),
                   QStringLiteral("サンプル: 「マイアドレス」とだけ話すと、この文面がそのまま挿入される"),
                   std::nullopt};
}

void SnippetStore::ensureFileExists() const
{
    const QFileInfo info(m_path);
    if (info.exists() || info.isSymLink())
        return;
    AppDataDirectory::ensure(info.path());
    // Atomic and never over a file that appeared meanwhile; no notification,
    // since nothing the user made has changed.
    auto written = files::writeAtomicallyIfAbsent(m_path, encode(File{{sample()}}));
    if (!written && !QFileInfo::exists(m_path))
        DiagnosticLog::write(QStringLiteral("サンプルの定型文を書き込めませんでした (") + written.error().detail
                             + QLatin1Char(')'));
}

QStringList SnippetStore::triggers() const
{
    QStringList out;
    for (const Snippet& snippet : load())
        if (!snippet.trigger.isEmpty())
            out.append(snippet.trigger);
    return out;
}

std::optional<SnippetStore::Snippet> SnippetStore::match(const QString& utterance) const
{
    return match(utterance, load());
}

// --- Normalisation and match ---

QString SnippetStore::normalize(const QString& input)
{
    const QString folded = kana::hiraganaToKatakana(text::nfkc(input).toLower());
    const QList<qsizetype> bounds = text::characterBoundaries(folded);
    QString out;
    out.reserve(folded.size());
    for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
        const QStringView character = QStringView(folded).mid(bounds[k], bounds[k + 1] - bounds[k]);
        const char32_t c = firstScalar(character);
        if (text::isWhitespaceOrNewline(c) || text::isPunctuation(c) || text::isSymbol(c))
            continue;
        out += character;
    }
    return out;
}

std::optional<SnippetStore::Snippet> SnippetStore::match(const QString& utterance, const QList<Snippet>& snippets)
{
    const QString key = normalize(utterance);
    if (key.isEmpty())
        return std::nullopt;
    for (const Snippet& snippet : snippets)
        if (normalize(snippet.trigger) == key)
            return snippet;
    return std::nullopt;
}

QList<qsizetype> SnippetStore::newestFirstOrder(const QList<Snippet>& snippets)
{
    QList<std::optional<QDateTime>> dates;
    dates.reserve(snippets.size());
    for (const Snippet& snippet : snippets)
        dates.append(snippet.updatedAt);
    return EntryRecency::newestFirstOrder(dates);
}

} // namespace veskaro
