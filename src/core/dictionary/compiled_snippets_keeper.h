// SPDX-License-Identifier: MIT
// Keeps the compiled snippets of one snippet file current: read and compiled
// when the keeper starts and again after every user-content notification (a
// save, an import, a backup or sync). A dictation takes current() once and
// keeps that snapshot to its end.
#pragma once

#include <memory>
#include <mutex>

#include <QObject>

#include "core/dictionary/compiled_snippets.h"
#include "core/dictionary/snippet_store.h"

namespace veskaro {

class Clock;

class CompiledSnippetsKeeper final : public QObject {
    Q_OBJECT
public:
    // Opens the store (clearing what a crash left beside it) and compiles it now.
    CompiledSnippetsKeeper(SnippetStore store, const Clock& clock, QObject* parent = nullptr);

    // The newest compiled snippets; safe to call from any thread.
    [[nodiscard]] std::shared_ptr<const CompiledSnippets> current() const;

    // Reads and compiles the file again.
    void rebuild();

Q_SIGNALS:
    void rebuilt();

private:
    SnippetStore m_store;
    mutable std::mutex m_lock;
    std::shared_ptr<const CompiledSnippets> m_current;
};

} // namespace veskaro
