// SPDX-License-Identifier: MIT
// What the microphone side and the text side of a dictation both read, handed
// to each by the session: the settings and what they mean now, the clock, the
// user's dictionary (compiled, and as the vocabulary for the recogniser's
// hints and the formatters), the snippets, and the formatters.
#pragma once

#include "app/dictation/dictation_formatters.h"
#include "app/dictation/dictation_policy.h"
#include "app/settings/app_settings.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/clock.h"

namespace veskaro {

struct DictationSources {
    AppSettings& settings;
    const DictationPolicy& policy;
    Clock& clock;
    CompiledDictionaryKeeper& dictionary;
    CompiledSnippetsKeeper& snippets;
    UserDictionary& userDictionary;
    DictationFormatters& formatters;
};

} // namespace veskaro
