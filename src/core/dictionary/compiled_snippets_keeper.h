// SPDX-License-Identifier: MIT
// Keeps the compiled snippets of one snippet file current: read when the
// keeper starts, compiled when first asked for, and both again after every
// user-content notification where its store announces (a save, an import, a
// backup or sync), or when current() finds the file changed without a word
// (edited by hand, written by another program): one stat while it is
// unchanged. The first compilation waits for its first use because
// normalising the triggers loads ICU's break and normalisation data, which an
// idle program need not hold; the file is never read in the middle of a
// dictation. A dictation takes current() once and keeps that snapshot to its
// end.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QObject>

#include "core/dictionary/compiled_snippets.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/file_stamp.h"

namespace veskaro {

class Clock;

class CompiledSnippetsKeeper final : public QObject {
    Q_OBJECT
public:
    // Opens the store (clearing what a crash left beside it) and reads it.
    CompiledSnippetsKeeper(SnippetStore store, const Clock& clock, QObject* parent = nullptr);

    // The compiled snippets of the file as it stands now, read and compiled
    // first when they never were or the file changed since; safe to call
    // from any thread.
    [[nodiscard]] std::shared_ptr<const CompiledSnippets> current();

    // Reads and compiles the file again.
    void rebuild();

    // The file as current() last found it, when it could not be read or
    // decoded: its snippets are off until it is mended.
    [[nodiscard]] std::optional<StoredJSONFile::BrokenFile> brokenFile() const;
    [[nodiscard]] const QString& storePath() const { return m_store.storePath(); }

Q_SIGNALS:
    void rebuilt();

private:
    enum class When { Always, IfChanged };
    // Reads (unless what was read is still the file's) and compiles.
    void compile(When when);

    SnippetStore m_store;
    std::mutex m_compileLock; // one compilation at a time, taken before m_lock
    mutable std::mutex m_lock;
    // Reads the file: its snippets, and whether it was broken (logged).
    QList<SnippetStore::Snippet> read(const files::FileStamp& stamp);

    QList<SnippetStore::Snippet> m_read; // what the start read, until first compiled
    files::FileStamp m_readFrom; // the file as it stood before the last read
    std::shared_ptr<const CompiledSnippets> m_current; // empty until first compiled
    std::optional<StoredJSONFile::BrokenFile> m_broken; // of what was last read
};

} // namespace veskaro
