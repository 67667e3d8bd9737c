// SPDX-License-Identifier: MIT
// A two-line dictation into a Wayland terminal, seen from both sides: the
// stand-in hears a spoken line break, the program in the terminal asks for
// bracketed paste and logs every byte it gets, and another program's copy
// and selection, held through data-control, must hold again what they held.
#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include "cloud_fakes.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/http_test_server.h"

namespace veskaro::e2e {

// Bracketed paste on, the terminal's bytes as they come.
inline const QString kBracketedReader = QStringLiteral("printf '\\033[?2004h'; stty raw -echo; exec cat > \"$0\"");
inline const QByteArray kBracketOpen = "\x1b[200~";
inline const QByteArray kBracketClose = "\x1b[201~";
// The two lines as one paste, no CR or LF outside the brackets; inside,
// the line break as the terminal hands it on (foot: LF; xterm: the Return
// key's CR).
inline QByteArray twoLinesPasted(const QByteArray& lineBreak)
{
    return kBracketOpen + QStringLiteral("ログを見て。").toUtf8() + lineBreak + QStringLiteral("直してください。").toUtf8()
        + kBracketClose;
}

// Spoken line breaks on, the formatter off, and the stand-in hearing two lines.
inline void speakTwoLines(testing::HttpTestServer& server)
{
    JsonFileUserDefaults defaults;
    defaults.setBool(QStringLiteral("voiceNewlineEnabled"), true);
    defaults.setBool(QStringLiteral("formatterEnabled"), false);
    ASSERT_TRUE(defaults.flush());
    server.script("POST", kSpeechToTextPath,
                  {testing::HttpTestServer::answer(200, speechToTextAnswer(QStringLiteral("ログを見て。改行。直してください。")))});
}

// What another program copied and, where the compositor keeps a primary
// selection, selected.
struct HeldSelections {
    QString copied = QStringLiteral("ユーザーのコピー");
    QString selected = QStringLiteral("選んだ文字");
    bool selectionHeld = false;

    [[nodiscard]] bool putIn(WlrDataControlPasteboard& other)
    {
        if (!other.writeText(copied, {}))
            return false;
        selectionHeld = other.writeSelection(selected, {});
        return true;
    }
    [[nodiscard]] bool heldAgainBy(WlrDataControlPasteboard& other) const
    {
        return other.text() == copied && (!selectionHeld || selectionText(other) == selected);
    }
    [[nodiscard]] static std::string now(WlrDataControlPasteboard& other)
    {
        return "clipboard: " + other.text().value_or(QStringLiteral("<none>")).toStdString()
            + " / selection: " + selectionText(other).value_or(QStringLiteral("<none>")).toStdString();
    }

private:
    [[nodiscard]] static std::optional<QString> selectionText(WlrDataControlPasteboard& other)
    {
        for (const auto& [type, data] : other.selectionFormats().value_or(QList<Pasteboard::Format>()))
            if (type == QLatin1String("text/plain;charset=utf-8"))
                return QString::fromUtf8(data);
        return std::nullopt;
    }
};

} // namespace veskaro::e2e
