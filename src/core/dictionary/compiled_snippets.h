// SPDX-License-Identifier: MIT
// The snippets as a dictation uses them: an immutable list with the
// normalised triggers looked up in one step, compiled when the snippet file
// changes (CompiledSnippetsKeeper), so that the finish task matches against
// memory and never reads the disk in the middle of a dictation.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QStringList>

#include "core/dictionary/snippet_store.h"

namespace veskaro {

// An immutable list of snippets with their normalised triggers looked up in
// one step; matches exactly as SnippetStore::match.
class CompiledSnippets {
public:
    CompiledSnippets() = default;
    explicit CompiledSnippets(QList<SnippetStore::Snippet> snippets);

    [[nodiscard]] std::optional<SnippetStore::Snippet> match(const QString& utterance) const;
    [[nodiscard]] const QList<SnippetStore::Snippet>& snippets() const { return m_snippets; }
    // Non-empty triggers in stored order: the recognisers' hints.
    [[nodiscard]] const QStringList& triggers() const { return m_triggers; }

    // The text chain's snippet hook over a snapshot: the snippet's text, or nothing.
    [[nodiscard]] static std::function<std::optional<QString>(const QString&)>
    matcher(std::shared_ptr<const CompiledSnippets> snapshot);

private:
    QList<SnippetStore::Snippet> m_snippets;
    QStringList m_triggers;
    QHash<QString, qsizetype> m_firstByKey;
};

} // namespace veskaro
