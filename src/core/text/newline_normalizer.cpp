// SPDX-License-Identifier: MIT
#include "core/text/newline_normalizer.h"

#include "core/kit/regex.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::NewlineNormalizer {
namespace {

// Replaces each run of blank lines with one line break, but only if the original text has none of
// its own. This pattern detects a blank line, and a second one matches the whole run to be
// replaced.
const Regex& blankLineRegex()
{
    static const Regex pattern = Regex::builtIn(u"\\r?\\n[ \\t\u3000]*\\r?\\n"_s);
    return pattern;
}

const Regex& spuriousBlankRegex()
{
    // The repeated group takes "\n\n\n" in one match, along with any indentation of the line that
    // follows.
    static const Regex pattern = Regex::builtIn(u"\\r?\\n[ \\t\u3000]*(?:\\r?\\n[ \\t\u3000]*)+"_s);
    return pattern;
}

bool hasBlankLine(const QString& text)
{
    // A failed match counts as no blank line.
    const auto match = blankLineRegex().firstMatch(text);
    return match && match->has_value();
}

} // namespace

QString collapseSpuriousBlankLines(const QString& formatted, const QString& original)
{
    if (hasBlankLine(original) || !hasBlankLine(formatted))
        return formatted;
    const auto collapsed = spuriousBlankRegex().replaceAll(formatted, u"\n"_s);
    return collapsed ? *collapsed : formatted;
}

} // namespace veskaro::NewlineNormalizer
