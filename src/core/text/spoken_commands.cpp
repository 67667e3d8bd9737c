// SPDX-License-Identifier: MIT
#include "core/text/spoken_commands.h"

#include <algorithm>

#include <QHash>
#include <QSet>

#include "core/kit/dates.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/text/character_text.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::SpokenCommands {
namespace {

using textstage::isExactly;

// Finds spoken commands with one pattern and carries them out on the text one after another. apply
// first cuts away everything up to the last redo, then repeats a cycle: match, translate the match
// to character indices, look the command up, edit, and search again from where the edit could have
// formed a new command. The pattern reports UTF-16 offsets while the edits count characters, so
// every cycle builds a fresh Characters view of the current text. Flags and labels gather in the
// Result, and spoken spaces travel as control characters until the ends have been trimmed.
enum class Kind {
    Mode,
    Redo,
    DeleteSentence,
    Newline,
    Paragraph,
    Verbatim,
    Copy,
    DateFull,
    DateNumeric,
    Time,
    HalfwidthSpace,
    FullwidthSpace,
};

struct Command {
    Kind kind;
    FormatMode mode = FormatMode::Standard; // for Kind::Mode
};

const Regex& pattern()
{
    // Group 1 is the command word without marker and separators. The longer spelling of a pair
    // such as トゥードゥー and トゥードゥ stands first, so that an engine trying alternatives in order takes
    // the final ー along instead of leaving it in the text.
    static const Regex instance = Regex::builtIn(
        uR"((?:アットマーク|あっとまーく|＠|@)[\s、。，．,.]*((?:やり直し|やりなおし|削除|改行|開業|エンター|次の行|段落|そのまま|コピー|(?:半角|半額)\s*スペース|(?:全角|全額)\s*スペース)|(?:メール|チャット|メモ|標準|打ち合わせ|打合せ|ミーティング|やること|タスク|(?i:todo)|トゥードゥー|トゥードゥ|トゥドゥー|トゥドゥ|ツードゥー|ツードゥ|数字|すうじ|数値|自動|じどう|児童|(?:AI|ＡＩ|エーアイ)\s*プロンプト)(?:\s*(?:モード|もーど))?|(?:年月日|日付|時刻)))"_s);
    return instance;
}

const QHash<QString, Command>& commandWords()
{
    // Keys have the reduced form that kindFromWord produces: composed, without white space and
    // without a モード ending. A new word has to go into the pattern too, since words get here
    // through a match; mayBePartOfCommand picks its characters up from this table by itself.
    static const QHash<QString, Command> table = [] {
        QHash<QString, Command> t;
        const auto add = [&](std::initializer_list<QString> words, Kind kind, FormatMode mode = FormatMode::Standard) {
            for (const QString& w : words)
                t.insert(text::nfc(w), Command{kind, mode});
        };
        add({u"やり直し"_s, u"やりなおし"_s}, Kind::Redo);
        add({u"削除"_s}, Kind::DeleteSentence);
        add({u"改行"_s, u"開業"_s, u"エンター"_s, u"次の行"_s}, Kind::Newline);
        add({u"段落"_s}, Kind::Paragraph);
        add({u"そのまま"_s}, Kind::Verbatim);
        add({u"コピー"_s}, Kind::Copy);
        add({u"年月日"_s}, Kind::DateFull);
        add({u"日付"_s}, Kind::DateNumeric);
        add({u"時刻"_s}, Kind::Time);
        add({u"半角スペース"_s, u"半額スペース"_s}, Kind::HalfwidthSpace);
        add({u"全角スペース"_s, u"全額スペース"_s}, Kind::FullwidthSpace);
        add({u"標準"_s}, Kind::Mode, FormatMode::Standard);
        add({u"メール"_s}, Kind::Mode, FormatMode::Mail);
        add({u"チャット"_s}, Kind::Mode, FormatMode::Chat);
        add({u"メモ"_s}, Kind::Mode, FormatMode::Memo);
        add({u"打ち合わせ"_s, u"打合せ"_s, u"ミーティング"_s}, Kind::Mode, FormatMode::Meeting);
        add({u"やること"_s, u"タスク"_s, u"トゥードゥー"_s, u"トゥードゥ"_s, u"トゥドゥー"_s, u"トゥドゥ"_s,
             u"ツードゥー"_s, u"ツードゥ"_s},
            Kind::Mode, FormatMode::Todo);
        add({u"AIプロンプト"_s}, Kind::Mode, FormatMode::Prompt);
        add({u"数字"_s, u"すうじ"_s, u"数値"_s}, Kind::Mode, FormatMode::Numbers);
        add({u"自動"_s, u"じどう"_s, u"児童"_s}, Kind::Mode, FormatMode::Auto);
        return t;
    }();
    return table;
}


// Reduces the matched word until it can be a table key: エーアイ プロンプト モード loses its white space,
// becomes AIプロンプトモード, then AIプロンプト, and gives the prompt mode. White space goes first, or a spaced
// spelling would not match its key.
Command kindFromWord(const QString& group)
{
    std::u32string kept;
    for (char32_t c : text::scalars(group)) {
        if (!text::isWhitespaceOrNewline(c))
            kept.push_back(c);
    }
    QString word = text::fromScalars(kept);
    word.replace(u"ＡＩ"_s, u"AI"_s);
    word.replace(u"エーアイ"_s, u"AI"_s);
    static const QStringList suffixes[] = {text::characters(u"モード"_s), text::characters(u"もーど"_s)};
    const QStringList chars = textstage::characters(word);
    for (const QStringList& s : suffixes) {
        if (chars.size() > s.size() && textstage::endsAt(chars, chars.size(), s)) {
            word = textstage::joined(chars.mid(0, chars.size() - s.size()));
            break;
        }
    }
    if (word.toLower() == u"todo"_s)
        return {Kind::Mode, FormatMode::Todo};
    const auto it = commandWords().constFind(text::nfc(word));
    if (it != commandWords().cend())
        return *it;
    // A word that the pattern accepts but the table lacks ends up as the prompt mode.
    return {Kind::Mode, FormatMode::Prompt};
}

// A text with its character boundaries, for edits that walk characters. In
// kana, kanji and ASCII text every code unit is a character, and no list of
// boundaries is built.
class Characters {
public:
    explicit Characters(const QString& t) : m_text(t)
    {
        // Equal counts mean one code unit per character, and an index is then already an offset.
        // Otherwise the boundaries hold one entry more than there are characters, the last being
        // the end of the text, which is why size subtracts one.
        if (textstage::characterCount(t) != t.size())
            m_bounds = textstage::characterBoundaries(t);
    }
    [[nodiscard]] qsizetype size() const { return m_bounds.isEmpty() ? m_text.size() : m_bounds.size() - 1; }
    [[nodiscard]] qsizetype offset(qsizetype i) const { return m_bounds.isEmpty() ? i : m_bounds[i]; }
    [[nodiscard]] QStringView at(qsizetype i) const { return span(i, i + 1); }
    // The text of characters [from, to).
    [[nodiscard]] QStringView span(qsizetype from, qsizetype to) const
    {
        return QStringView(m_text).mid(offset(from), offset(to) - offset(from));
    }
    // The index of the character that starts at a UTF-16 offset, or nothing
    // when the offset falls inside a character.
    [[nodiscard]] std::optional<qsizetype> indexAt(qsizetype offset) const
    {
        if (m_bounds.isEmpty())
            return offset >= 0 && offset <= m_text.size() ? std::optional<qsizetype>(offset) : std::nullopt;
        // Finds the first boundary at or after the offset. For a two-unit emoji followed by a kana
        // the boundaries are 0, 2 and 3: offset 2 gives index 1, while offset 1 lands on 2 and
        // gives nothing.
        const auto it = std::lower_bound(m_bounds.begin(), m_bounds.end(), offset);
        if (it == m_bounds.end() || *it != offset)
            return std::nullopt;
        return qsizetype(it - m_bounds.begin());
    }

private:
    // A reference, so the string has to outlive this object and stay unchanged while it is in use.
    // This is why apply works out the edit and the next search offset first and assigns the
    // current text last.
    const QString& m_text;
    QList<qsizetype> m_bounds; // empty when every code unit is a character
};

// A command whose range splits a character cannot be carried out on
// characters; such a match is treated as unmappable.
struct Mapped {
    qsizetype start; // character indices
    qsizetype end;
    QString word;
};

std::optional<Mapped> mapMatch(const Characters& chars, const RegexMatch& m)
{
    const auto start = chars.indexAt(m.start());
    const auto end = chars.indexAt(m.end());
    if (!start || !end || m.start(1) < 0 || !chars.indexAt(m.start(1)) || !chars.indexAt(m.end(1)))
        return std::nullopt;
    return Mapped{*start, *end, m.captured(1)};
}

// Line feeds and the placeholders for spoken spaces are left out on purpose of the rule that
// commands swallow pauses around them: two 改行 commands in a row give two line feeds, because the
// second does not take the first one's result away.
bool isPause(QStringView c)
{
    return isExactly(c, u' ') || isExactly(c, u'\u3000') || isExactly(c, u'\t') || isExactly(c, u'、')
        || isExactly(c, u'，');
}

// Used for what follows a command. A stop in front of one closes the sentence before it and stays:
// 一文目。アットマーク改行。二 keeps the first 。 and loses the second.
bool isPauseOrStop(QStringView c)
{
    return isPause(c) || isExactly(c, u'。') || isExactly(c, u'．');
}

// A CR LF pair is one character; it ends a line as a line feed does, or a
// delete after Windows line ends would take every line before it along.
bool isSentenceEnd(QStringView c)
{
    return c == u"\r\n" || isExactly(c, u'。') || isExactly(c, u'．') || isExactly(c, u'！') || isExactly(c, u'？')
        || isExactly(c, u'!') || isExactly(c, u'?') || isExactly(c, u'\n');
}

// The text from character `from` on, without leading separators.
QString trimLeadingSeparators(const Characters& chars, qsizetype from)
{
    while (from < chars.size() && (isPauseOrStop(chars.at(from)) || isExactly(chars.at(from), u'\n')))
        ++from;
    return chars.span(from, chars.size()).toString();
}

// The new text, and how many characters at its start the edit left as they were.
struct Edit {
    QString text;
    qsizetype unchangedCharacters;
};

// Widens the command's range over the pauses before it and the pauses and stops after it, then
// puts the replacement there. In 今日は、アットマーク改行、晴れ the command covers characters 4 to 12; the range
// grows to 3 to 13, and three characters remain unchanged.
Edit replaceCommand(const Characters& chars, qsizetype start, qsizetype end, const QString& replacement)
{
    while (start > 0 && isPause(chars.at(start - 1)))
        --start;
    while (end < chars.size() && isPauseOrStop(chars.at(end)))
        ++end;
    return {chars.span(0, start) + replacement + chars.span(end, chars.size()), start};
}

// Walks back from the command to the end mark of the sentence before the one to delete. In
// 一文目です。二文目です。アットマーク削除 the command starts at 12; the walk steps over the 。 at 11 and stops at the
// 。 at 5, so deletion starts at 6. Without an earlier end mark it starts at 0.
Edit deletePreviousSentence(const Characters& chars, qsizetype commandStart, qsizetype commandEnd)
{
    qsizetype deleteStart = 0;
    if (commandStart > 0) {
        qsizetype j = commandStart - 1;
        while (j >= 0 && isPause(chars.at(j)))
            --j;
        // The mark closing the sentence to delete has to be passed first, or the search below
        // would stop on it at once and the sentence would stay.
        if (j >= 0 && isSentenceEnd(chars.at(j))) {
            --j;
            while (j >= 0 && isPause(chars.at(j)))
                --j;
        }
        if (j >= 0) {
            qsizetype k = j;
            while (k >= 0 && !isSentenceEnd(chars.at(k)))
                --k;
            deleteStart = k + 1;
        }
    }
    qsizetype end = commandEnd;
    while (end < chars.size() && isPauseOrStop(chars.at(end)))
        ++end;
    return {chars.span(0, deleteStart) + chars.span(end, chars.size()), deleteStart};
}

// Whether a character can be part of a command: every character of the
// pattern's markers, separators and words, and white space.
bool mayBePartOfCommand(QStringView c)
{
    // Spellings such as ＡＩ and エーアイ are written out because the table holds just their reduced
    // form. A character that the pattern accepts and this set lacks would halt the walk in
    // searchStartAfter inside a command, and the next search would begin too late to find it.
    static const QSet<char16_t> alphabet = [] {
        QSet<char16_t> set;
        QString all = u"アットマークあっとまーく＠@、。，．,.モードもーどAIＡＩエーアイプロンプトtodoTODO"_s;
        for (auto it = commandWords().cbegin(); it != commandWords().cend(); ++it)
            all += it.key();
        for (QChar ch : std::as_const(all))
            set.insert(ch.unicode());
        return set;
    }();
    if (c.size() != 1)
        return false;
    return alphabet.contains(c.front().unicode()) || text::isWhitespaceOrNewline(c.front().unicode());
}

// Where the search for the next command may start after an edit. A match
// lying wholly in the unchanged part would have been found before the
// command just carried out, so a new one must reach into the edit, through
// characters that can all be part of a command.
qsizetype searchStartAfter(const Characters& before, qsizetype unchangedCharacters)
{
    // Example: in @@メール改行 the match is the second @ with メール. Taking it out leaves @改行 with one
    // unchanged character; the walk goes back over that @ to 0, and the search finds the newline
    // command that the edit has formed.
    qsizetype i = unchangedCharacters;
    while (i > 0 && mayBePartOfCommand(before.at(i - 1)))
        --i;
    // An offset in the old text is valid in the new one here, because everything before it is the
    // same in both.
    return before.offset(i);
}

// Line feeds and the control characters used as placeholders are not in this category, so line
// breaks and spoken spaces at the ends outlast the trimming.
bool isTrimmedSpace(QStringView c)
{
    if (c.size() != 1)
        return false;
    return c.front() == u'\t' || c.front().category() == QChar::Separator_Space;
}

} // namespace

std::optional<FormatMode> Result::modeSwitchOnly() const
{
    if (!forcedMode || appliedNonModeCommand)
        return std::nullopt;
    // The text need not be empty: line feeds at its ends are not trimmed by apply and may be all
    // that is left.
    const std::u32string s = text::scalars(text);
    if (!std::all_of(s.begin(), s.end(), text::isWhitespaceOrNewline))
        return std::nullopt;
    return forcedMode;
}

const QStringList& hintPhrases()
{
    static const QStringList phrases{
        u"アットマークやり直し"_s,     u"アットマーク削除"_s,       u"アットマークエンター"_s,
        u"アットマーク次の行"_s,       u"アットマーク改行"_s,       u"アットマーク段落"_s,
        u"アットマークそのまま"_s,     u"アットマークコピー"_s,     u"アットマークメール"_s,
        u"アットマークチャット"_s,     u"アットマークメモ"_s,       u"アットマーク標準"_s,
        u"アットマーク打ち合わせ"_s,   u"アットマークやること"_s,   u"アットマークトゥードゥー"_s,
        u"アットマーク数字"_s,         u"アットマーク自動"_s,       u"アットマークAIプロンプト"_s,
        u"アットマーク年月日"_s,       u"アットマーク日付"_s,       u"アットマーク時刻"_s,
        u"アットマーク半角スペース"_s, u"アットマーク全角スペース"_s,
    };
    return phrases;
}

Result apply(const QString& input, const QDateTime& now, const QTimeZone& zone)
{
    Result result;
    const bool hasMarker = input.contains(u'@') || input.contains(u'＠') || input.contains(u"アットマーク"_s)
        || input.contains(u"あっとまーく"_s);
    // Command words are matched in their composed form (ミーティング may
    // arrive with a separate voiced mark).
    QString current = hasMarker ? text::composedForDisplay(input) : input;

    if (hasMarker) {
        // Everything said before the last redo, commands included, is gone.
        if (const auto matches = pattern().allMatches(current)) {
            const Characters chars(current);
            // The last redo wins, and this pass runs before any command is carried out. A mode
            // switch or a そのまま spoken before that redo therefore has no effect, and several redos
            // leave a single label.
            std::optional<qsizetype> lastRedoEnd;
            for (const RegexMatch& m : *matches) {
                const auto mapped = mapMatch(chars, m);
                if (mapped && kindFromWord(mapped->word).kind == Kind::Redo)
                    lastRedoEnd = mapped->end;
            }
            if (lastRedoEnd) {
                current = trimLeadingSeparators(chars, *lastRedoEnd);
                result.appliedCommands = {u"やり直し"_s};
                result.appliedNonModeCommand = true;
            }
        }

        qsizetype searchFrom = 0;
        // Ends because every cycle takes out at least one marker and no replacement contains one.
        while (true) {
            const auto found = pattern().firstMatch(current, searchFrom);
            if (!found || !*found)
                break;
            const Characters chars(current);
            const auto mapped = mapMatch(chars, **found);
            if (!mapped)
                break;
            const Command command = kindFromWord(mapped->word);
            Edit next;
            // Handled apart so that appliedNonModeCommand stays false, which modeSwitchOnly
            // depends on. A later mode command overwrites an earlier one.
            if (command.kind == Kind::Mode) {
                next = replaceCommand(chars, mapped->start, mapped->end, QString());
                result.forcedMode = command.mode;
                result.appliedCommands.append(u"モード:"_s + FormatModes::displayName(command.mode));
                searchFrom = searchStartAfter(chars, next.unchangedCharacters);
                current = next.text;
                continue;
            }
            result.appliedNonModeCommand = true;
            QString replacement;
            QString label;
            switch (command.kind) {
            // A redo can still turn up after the first pass when an edit joins marker and word:
            // @@メールやり直し becomes @やり直し once the mode command is gone.
            case Kind::Redo:
                next = {trimLeadingSeparators(chars, mapped->end), 0};
                label = u"やり直し"_s;
                break;
            case Kind::DeleteSentence:
                next = deletePreviousSentence(chars, mapped->start, mapped->end);
                label = u"削除"_s;
                break;
            case Kind::Newline:
                replacement = u"\n"_s;
                label = u"改行"_s;
                break;
            case Kind::Paragraph:
                replacement = u"\n\n"_s;
                label = u"段落"_s;
                break;
            case Kind::Verbatim:
                result.skipFormatting = true;
                label = u"そのまま"_s;
                break;
            case Kind::Copy:
                result.copyOnly = true;
                label = u"コピー"_s;
                break;
            case Kind::DateFull:
                replacement = dates::formatFixed(now, u"y年M月d日"_s, zone);
                label = u"年月日"_s;
                break;
            case Kind::DateNumeric:
                replacement = dates::formatFixed(now, u"yyyy/MM/dd"_s, zone);
                label = u"日付"_s;
                break;
            case Kind::Time:
                replacement = dates::formatFixed(now, u"HH:mm"_s, zone);
                label = u"時刻"_s;
                break;
            // Placeholders outside every separator set, so that a spoken space
            // survives the trimming below and the widening of later commands.
            case Kind::HalfwidthSpace:
                replacement = QString(QChar(u'\u0000'));
                label = u"半角スペース"_s;
                break;
            case Kind::FullwidthSpace:
                replacement = QString(QChar(u'\u0001'));
                label = u"全角スペース"_s;
                break;
            case Kind::Mode:
                break;
            }
            // Redo and delete have built their own edit above. そのまま and コピー come through here with
            // an empty replacement, which just removes the command.
            if (command.kind != Kind::Redo && command.kind != Kind::DeleteSentence)
                next = replaceCommand(chars, mapped->start, mapped->end, replacement);
            result.appliedCommands.append(label);
            searchFrom = searchStartAfter(chars, next.unchangedCharacters);
            current = next.text;
        }
        // Without a command the caller gets the text as it came in, not the composed form made for
        // matching.
        if (result.appliedCommands.isEmpty())
            current = input;
    }

    const Characters chars(current);
    qsizetype begin = 0;
    qsizetype end = chars.size();
    while (begin < end && isTrimmedSpace(chars.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(chars.at(end - 1)))
        --end;
    QString trimmed = (begin == 0 && end == chars.size()) ? current : chars.span(begin, end).toString();
    // The placeholders turn into real spaces after the trimming; any earlier, a spoken space at
    // either end would be trimmed away.
    trimmed.replace(QChar(u'\u0000'), u' ');
    trimmed.replace(QChar(u'\u0001'), u'\u3000');
    result.text = trimmed;
    return result;
}

} // namespace veskaro::SpokenCommands
