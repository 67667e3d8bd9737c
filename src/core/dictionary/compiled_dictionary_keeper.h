// SPDX-License-Identifier: MIT
// Keeps the compiled form of one dictionary file current. The file is read and
// compiled when the keeper starts, again whenever the user-content
// notifications its store announces say the content changed (a save of the
// standard file, an import, a backup or sync), and again when current() finds
// the file changed without a word (edited by hand, written by another
// program): that costs one stat while it is unchanged. A dictation takes
// current() once and reads no file after that. A build that finds unrunnable
// regular expressions says so in the diagnostic log (how many, never which).
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QObject>

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/clock.h"
#include "core/kit/file_stamp.h"

namespace veskaro {

class CompiledDictionaryKeeper final : public QObject {
    Q_OBJECT
public:
    // Opens the store (clearing what a crash left beside it) and compiles its
    // rules now; `guard` is the run's one and outlives the keeper.
    CompiledDictionaryKeeper(UserDictionary store, const Clock& clock, RegexGuard& guard, QObject* parent = nullptr);

    // The compiled dictionary of the file as it stands now, compiled again
    // first when the file changed since; safe to call from any thread.
    [[nodiscard]] std::shared_ptr<const CompiledDictionary> current();

    // Reads and compiles the file again.
    void rebuild();

    // The file as current() last found it, when it could not be read or
    // decoded: its rules are off until it is mended.
    [[nodiscard]] std::optional<StoredJSONFile::BrokenFile> brokenFile() const;
    [[nodiscard]] const QString& storePath() const { return m_store.storePath(); }

Q_SIGNALS:
    void rebuilt();

private:
    enum class When { Always, IfChanged };
    void compile(When when);

    UserDictionary m_store;
    RegexGuard& m_guard;
    std::mutex m_compileLock; // one compilation at a time, taken before m_lock
    mutable std::mutex m_lock;
    std::shared_ptr<const CompiledDictionary> m_current;
    files::FileStamp m_compiledFrom; // the file as it stood before the last read
    std::optional<StoredJSONFile::BrokenFile> m_broken;
};

} // namespace veskaro
