// SPDX-License-Identifier: MIT
#include "core/formatting/screen_context.h"

#include "core/kit/text.h"

namespace veskaro {

QString ScreenContext::promptText() const
{
    QStringList lines;
    if (appName)
        lines << QStringLiteral("アプリ: ") + text::prefixCharacters(*appName, kTitleLimit);
    if (windowTitle && !windowTitle->isEmpty())
        lines << QStringLiteral("ウィンドウ: ") + text::prefixCharacters(*windowTitle, kTitleLimit);
    if (!excerpt.isEmpty())
        lines << excerpt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace veskaro
