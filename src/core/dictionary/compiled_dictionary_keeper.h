// SPDX-License-Identifier: MIT
// Keeps the compiled form of one dictionary file current. The file is read and
// compiled when the keeper starts and again whenever the user-content
// notifications its store announces to say the content changed (a save of
// the standard file, an import, a backup or sync); a dictation takes current() once and reads no
// file. A build that finds unrunnable regular expressions says so in the
// diagnostic log (how many, never which).
#pragma once

#include <memory>
#include <mutex>

#include <QObject>

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/regex_guard.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/clock.h"

namespace veskaro {

class CompiledDictionaryKeeper final : public QObject {
    Q_OBJECT
public:
    // Opens the store (clearing what a crash left beside it) and compiles its
    // rules now; `guard` is the run's one and outlives the keeper.
    CompiledDictionaryKeeper(UserDictionary store, const Clock& clock, RegexGuard& guard, QObject* parent = nullptr);

    // The newest compiled dictionary; safe to call from any thread.
    [[nodiscard]] std::shared_ptr<const CompiledDictionary> current() const;

    // Reads and compiles the file again.
    void rebuild();

Q_SIGNALS:
    void rebuilt();

private:
    UserDictionary m_store;
    RegexGuard& m_guard;
    mutable std::mutex m_lock;
    std::shared_ptr<const CompiledDictionary> m_current;
};

} // namespace veskaro
