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
    m_read = m_store.load();
    // Posted on the saving thread; the rebuild runs on the keeper's. The
    // keeper hears what is announced where its own store announces.
    auto& notifications = m_store.notifications();
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidChange, this,
            &CompiledSnippetsKeeper::rebuild);
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidImport, this,
            &CompiledSnippetsKeeper::rebuild);
}

std::shared_ptr<const CompiledSnippets> CompiledSnippetsKeeper::current() const
{
    {
        std::lock_guard guard(m_lock);
        if (m_current)
            return m_current;
    }
    return compile();
}

std::shared_ptr<const CompiledSnippets> CompiledSnippetsKeeper::compile() const
{
    std::lock_guard compiling(m_compileLock);
    {
        // Another thread may have compiled while this one waited.
        std::lock_guard guard(m_lock);
        if (m_current)
            return m_current;
    }
    auto compiled = std::make_shared<const CompiledSnippets>(std::exchange(m_read, {}));
    std::lock_guard guard(m_lock);
    m_current = compiled;
    return compiled;
}

void CompiledSnippetsKeeper::rebuild()
{
    {
        std::lock_guard compiling(m_compileLock);
        auto compiled = std::make_shared<const CompiledSnippets>(m_store.load());
        m_read = {};
        std::lock_guard guard(m_lock);
        m_current = std::move(compiled);
    }
    Q_EMIT rebuilt();
}

} // namespace veskaro
