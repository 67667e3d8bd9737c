// SPDX-License-Identifier: MIT
#include "core/dictionary/compiled_snippets.h"


namespace veskaro {

// Indexes the snippets by normalised trigger once, in the constructor; lookups normalise the
// utterance the same way and only read that index. The text chain reaches them through a function
// wrapped around a shared snapshot.
CompiledSnippets::CompiledSnippets(QList<SnippetStore::Snippet> snippets) : m_snippets(std::move(snippets))
{
    m_firstByKey.reserve(m_snippets.size());
    for (qsizetype k = 0; k < m_snippets.size(); ++k) {
        const QString& trigger = m_snippets[k].trigger;
        if (!trigger.isEmpty())
            m_triggers.append(trigger);
        // A trigger that normalises to nothing stays among the hints but gets no key, so it never
        // matches.
        const QString key = SnippetStore::normalize(trigger);
        // The earlier snippet in the file wins a shared key.
        if (!key.isEmpty() && !m_firstByKey.contains(key))
            m_firstByKey.insert(key, k);
    }
}

std::optional<SnippetStore::Snippet> CompiledSnippets::match(const QString& utterance) const
{
    // Without keys the utterance need not be normalised at all.
    if (m_firstByKey.isEmpty())
        return std::nullopt;
    const auto it = m_firstByKey.constFind(SnippetStore::normalize(utterance));
    if (it == m_firstByKey.cend())
        return std::nullopt;
    return m_snippets[*it];
}

std::function<std::optional<QString>(const QString&)>
CompiledSnippets::matcher(std::shared_ptr<const CompiledSnippets> snapshot)
{
    // The function shares ownership, so its snapshot outlives a replacement by a newer one.
    return [snapshot = std::move(snapshot)](const QString& text) -> std::optional<QString> {
        if (!snapshot)
            return std::nullopt;
        if (auto snippet = snapshot->match(text))
            return snippet->content;
        return std::nullopt;
    };
}

} // namespace veskaro
