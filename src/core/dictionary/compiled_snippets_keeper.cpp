// SPDX-License-Identifier: MIT
#include "core/dictionary/compiled_snippets_keeper.h"

#include <utility>

#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

CompiledSnippetsKeeper::CompiledSnippetsKeeper(SnippetStore store, const Clock& clock, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    m_store.removeStaleTemporaryFiles(clock.now());
    m_readFrom = files::stampOf(m_store.storePath());
    m_read = read(m_readFrom);
    // Posted on the saving thread; the rebuild runs on the keeper's. The
    // keeper hears what is announced where its own store announces, and only
    // of its own store: another store's save leaves these rules as they are.
    m_store.notifications().observe(UserContentNotifications::Store::Snippets, this,
                                    [this](UserContentNotifications::Origin) { rebuild(); });
}

std::shared_ptr<const CompiledSnippets> CompiledSnippetsKeeper::current()
{
    const files::FileStamp seen = files::stampOf(m_store.storePath());
    {
        std::lock_guard guard(m_lock);
        if (m_current && seen == m_readFrom)
            return m_current;
    }
    compile(When::IfChanged);
    std::lock_guard guard(m_lock);
    return m_current;
}

QList<SnippetStore::Snippet> CompiledSnippetsKeeper::read(const files::FileStamp& stamp)
{
    auto loaded = m_store.loadChecked();
    std::optional<StoredJSONFile::BrokenFile> broken;
    if (!loaded) {
        StoredJSONFile::logBroken(m_store.storePath(), loaded.error(), QStringLiteral("定型文"));
        broken = StoredJSONFile::BrokenFile{loaded.error(), stamp};
    }
    {
        std::lock_guard guard(m_lock);
        m_broken = broken;
    }
    return loaded ? std::move(loaded.value()) : QList<SnippetStore::Snippet>();
}

std::optional<StoredJSONFile::BrokenFile> CompiledSnippetsKeeper::brokenFile() const
{
    std::lock_guard guard(m_lock);
    return m_broken;
}

void CompiledSnippetsKeeper::rebuild()
{
    compile(When::Always);
}

void CompiledSnippetsKeeper::compile(When when)
{
    std::unique_lock compiling(m_compileLock);
    // Taken before the read: a write that lands during it shows next time.
    // m_readFrom and m_read change only under m_compileLock.
    const files::FileStamp stamp = files::stampOf(m_store.storePath());
    const bool readAnew = when == When::Always || stamp != m_readFrom;
    if (!readAnew) {
        // Another caller may have compiled this version while this one waited.
        std::lock_guard guard(m_lock);
        if (m_current)
            return;
    }
    // The first compilation of what the start read is no rebuild.
    QList<SnippetStore::Snippet> snippets = readAnew ? read(stamp) : std::exchange(m_read, {});
    auto compiled = std::make_shared<const CompiledSnippets>(std::move(snippets));
    {
        std::lock_guard guard(m_lock);
        m_read = {};
        m_readFrom = stamp;
        m_current = std::move(compiled);
    }
    compiling.unlock();
    if (readAnew)
        Q_EMIT rebuilt();
}

} // namespace veskaro
