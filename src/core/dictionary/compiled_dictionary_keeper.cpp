// SPDX-License-Identifier: MIT
#include "core/dictionary/compiled_dictionary_keeper.h"

#include "core/dictionary/regex_guard.h"
#include "core/kit/user_content_notifications.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

CompiledDictionaryKeeper::CompiledDictionaryKeeper(UserDictionary store, const Clock& clock, RegexGuard& guard,
                                                   QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_guard(guard)
{
    m_store.removeStaleTemporaryFiles(clock.now());
    // Posted on the saving thread; the rebuild runs on the keeper's. The
    // keeper hears what is announced where its own store announces, and only
    // of its own store: another store's save leaves these rules as they are.
    m_store.notifications().observe(UserContentNotifications::Store::Dictionary, this,
                                    [this](UserContentNotifications::Origin) { rebuild(); });
    rebuild();
}

std::shared_ptr<const CompiledDictionary> CompiledDictionaryKeeper::current()
{
    const files::FileStamp seen = files::stampOf(m_store.storePath());
    {
        std::lock_guard guard(m_lock);
        if (seen == m_compiledFrom)
            return m_current;
    }
    compile(When::IfChanged);
    std::lock_guard guard(m_lock);
    return m_current;
}

std::optional<StoredJSONFile::BrokenFile> CompiledDictionaryKeeper::brokenFile() const
{
    std::lock_guard guard(m_lock);
    return m_broken;
}

void CompiledDictionaryKeeper::rebuild()
{
    compile(When::Always);
}

void CompiledDictionaryKeeper::compile(When when)
{
    std::unique_lock compiling(m_compileLock);
    // Taken before the read: a write that lands during it shows next time.
    const files::FileStamp stamp = files::stampOf(m_store.storePath());
    if (when == When::IfChanged) {
        // Another caller may have compiled this version while this one waited.
        std::lock_guard guard(m_lock);
        if (stamp == m_compiledFrom)
            return;
    }
    auto loaded = m_store.loadChecked();
    std::optional<StoredJSONFile::BrokenFile> broken;
    if (!loaded) {
        StoredJSONFile::logBroken(m_store.storePath(), loaded.error(), QStringLiteral("辞書"));
        broken = StoredJSONFile::BrokenFile{loaded.error(), stamp};
    }
    auto compiled = std::make_shared<const CompiledDictionary>(
        loaded ? loaded.value().rules : QList<UserDictionary::Rule>(), m_guard);
    if (const int left = compiled->unrunnableRegexRuleCount(); left > 0)
        DiagnosticLog::write(QStringLiteral("辞書の正規表現ルール %1 件は不正または危険なため実行しません").arg(left));
    {
        std::lock_guard guard(m_lock);
        m_current = std::move(compiled);
        m_compiledFrom = stamp;
        m_broken = broken;
    }
    compiling.unlock();
    Q_EMIT rebuilt();
}

} // namespace veskaro
