// SPDX-License-Identifier: MIT
#include "core/kit/word_breaks.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace veskaro::wordbreaks {

icu::BreakIterator* japaneseWordIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("ja"), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

QList<qsizetype> japaneseWordBoundaries(const QString& s)
{
    icu::BreakIterator* it = japaneseWordIterator();
    if (!it || s.isEmpty())
        return {0, s.size()};
    // Aliases the QString's buffer, which outlives the iteration.
    const icu::UnicodeString unicode(false, reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
    it->setText(unicode);
    QList<qsizetype> out;
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        out.append(b);
    // The iterator must not keep pointing at a buffer about to go.
    it->setText(icu::UnicodeString());
    return out;
}

} // namespace veskaro::wordbreaks
