// SPDX-License-Identifier: MIT
#include "core/formatting/format_mode.h"

namespace veskaro {

namespace {

// Describes the built-in formatting modes in one table and answers questions about them from it.
// Each row holds a mode's stored id, icon, style text and two layout flags; row() finds it by the
// enum value, and the FormatModes functions each read one column. resolved() gathers the columns
// into the same structure that a custom mode resolves to, so later code can treat both alike.
struct ModeRow {
    FormatMode mode;
    const char* raw;
    const char* icon;
    const char* style; // nullptr: no style text
    bool restructures;
    bool blankLines;
};

// The text asks for blank lines between paragraphs, so the row's blankLines flag is true; the two
// must change together.
const char kMailStyle[] =
    "- メール本文として読みやすくする。話題の変わり目で空行を入れて段落に分ける。\n"
    "- 文体は話者が使ったものを保つ。です・ます調と、だ・である調が混在している場合のみ、です・ます調に揃える。\n"
    "- 挨拶・宛名・結びの言葉を勝手に追加しない。";

const char kChatStyle[] =
    "- チャットメッセージとして整える。文末の句点「。」は付けない（疑問符・感嘆符は残す）。\n"
    "- 話題が変わるところは改行してよい。くだけた言い回し・絵文字・顔文字はそのまま残す。";

const char kMemoStyle[] =
    "- メモとして整える。項目の列挙（「AとBとC」「まずX、次にY」など）は「・」の箇条書きに直してよい。\n"
    "- 体言止めはそのまま。話した内容の順序は変えない。";

// Allows reordering and blank lines between headings, which is why this row sets both flags.
const char kMeetingStyle[] =
    "- 打ち合わせのメモとして整える。話した内容を「決定事項」「TODO・宿題」「論点・保留」の観点で分類できるものは、"
    "該当する見出し（## 見出し）を立てて「・」の箇条書きで並べる。該当する内容が無い見出しは作らない。\n"
    "- 分類のために順序を入れ替えてよい。ただし要約・短縮はしない。フィラーと言い直し以外の内容は一つも削らず、"
    "話した文はすべてどれかの項目に残す。\n"
    "- 日時・数量・人名・固有名詞・数値は変えない。話者の言い回し・語尾はできるだけ残す。\n"
    "- 見出しごとに空行で区切ってよい。どの見出しにも入らない話は、見出しを付けずそのまま箇条書きで残す。";

// Lets the model drop what is not a task, so the row sets `restructures`, though not `blankLines`.
const char kTodoStyle[] =
    "- 話した中から「やること・タスク・依頼・宿題・締め切りのある事項」だけを抜き出し、各項目を「- [ ] 」で始まる"
    "チェックボックス箇条書きにする。\n"
    "- タスクに直接関係しない雑談・前置き・感想・経緯説明は落としてよい（このモードだけの例外）。\n"
    "- タスクの文言は言い換えず、話したまま簡潔に。担当者・期限が語られていれば各項目の末尾に「（担当:／期限:）」の形で残す。\n"
    "- タスクが1つも見当たらない場合は、原文をそのまま返す（無理にタスク化しない）。";

const char kPromptStyle[] =
    "- AIに渡す指示文（プロンプト）として整える。指示の区切りで改行し、読みやすくする。\n"
    "- 技術用語・英単語・製品名・コード片の表記は一切変えない。\n"
    "- 指示の内容を具体化・補完・追加しない。話者の指示のまま。";

// In the order of kAllFormatModes.
const ModeRow kRows[] = {
    {FormatMode::Standard, "standard", "\u270F\uFE0F", nullptr, false, false},
    {FormatMode::Mail, "mail", "\u2709\uFE0F", kMailStyle, false, true},
    {FormatMode::Chat, "chat", "\U0001F4AC", kChatStyle, false, false},
    {FormatMode::Memo, "memo", "\U0001F4DD", kMemoStyle, false, false},
    {FormatMode::Meeting, "meeting", "\U0001F4CB", kMeetingStyle, true, true},
    {FormatMode::Todo, "todo", "\u2705", kTodoStyle, true, false},
    {FormatMode::Prompt, "prompt", "\u2728", kPromptStyle, false, false},
    {FormatMode::Numbers, "numbers", "\U0001F522", nullptr, false, false},
    {FormatMode::Auto, "auto", "\U0001F500", nullptr, false, false},
};

// The enum value is the index, with no check. A new mode therefore needs its row at the matching
// position, or every later mode would read its neighbour's data.
const ModeRow& row(FormatMode mode)
{
    return kRows[static_cast<int>(mode)];
}

} // namespace

ResolvedFormatMode ResolvedFormatMode::standard()
{
    // Built on the first call and kept; callers get a copy.
    static const ResolvedFormatMode shared = FormatModes::resolved(FormatMode::Standard);
    return shared;
}

namespace FormatModes {

QString rawValue(FormatMode mode)
{
    return QString::fromUtf8(row(mode).raw);
}

// Compares exactly, case included: "mail" gives Mail, while "Mail" or a "custom:" selection gives
// nothing.
std::optional<FormatMode> fromRaw(const QString& raw)
{
    for (const ModeRow& r : kRows) {
        if (raw == QLatin1String(r.raw))
            return r.mode;
    }
    return std::nullopt;
}

QString iconEmoji(FormatMode mode)
{
    return QString::fromUtf8(row(mode).icon);
}

// Standard, Numbers and Auto have no style text and return nothing, which differs from an empty
// text.
std::optional<QString> styleInstructions(FormatMode mode)
{
    const char* style = row(mode).style;
    if (!style)
        return std::nullopt;
    return QString::fromUtf8(style);
}

bool allowsRestructuring(FormatMode mode)
{
    return row(mode).restructures;
}

bool introducesBlankLineParagraphs(FormatMode mode)
{
    return row(mode).blankLines;
}

// Numbers has the same empty style and false flags as Standard, so isNumbers is needed to tell
// them apart without comparing ids.
ResolvedFormatMode resolved(FormatMode mode)
{
    return ResolvedFormatMode{
        .id = rawValue(mode),
        .displayName = displayName(mode),
        .iconEmoji = iconEmoji(mode),
        .styleInstructions = styleInstructions(mode),
        .allowsRestructuring = allowsRestructuring(mode),
        .introducesBlankLineParagraphs = introducesBlankLineParagraphs(mode),
        .isNumbers = mode == FormatMode::Numbers,
    };
}

} // namespace FormatModes
} // namespace veskaro
