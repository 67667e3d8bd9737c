// SPDX-License-Identifier: MIT
#include "core/dictionary/compiled_snippets_keeper.h"

#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

CompiledSnippetsKeeper::CompiledSnippetsKeeper(SnippetStore store, const Clock& clock, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    m_store.removeStaleTemporaryFiles(clock.now());
    // Posted on the saving thread; the rebuild runs on the keeper's.
    auto& notifications = UserContentNotifications::instance();
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidChange, this,
            &CompiledSnippetsKeeper::rebuild);
    connect(&notifications, &UserContentNotifications::veskaroUserContentDidImport, this,
            &CompiledSnippetsKeeper::rebuild);
    rebuild();
}

std::shared_ptr<const CompiledSnippets> CompiledSnippetsKeeper::current() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

void CompiledSnippetsKeeper::rebuild()
{
    auto compiled = std::make_shared<const CompiledSnippets>(m_store.load());
    {
        std::lock_guard guard(m_lock);
        m_current = std::move(compiled);
    }
    Q_EMIT rebuilt();
}

} // namespace veskaro
