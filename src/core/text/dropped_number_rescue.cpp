// SPDX-License-Identifier: MIT
#include "core/text/dropped_number_rescue.h"

#include <algorithm>
#include <vector>

#include "core/audio/wav_duration.h"
#include "core/kit/text.h"
#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::DroppedNumberRescue {
namespace {

using textstage::firstScalar;
using textstage::hasAt;
using textstage::isExactly;

// Finds counters such as 番目 whose number is missing and copies the number over from a second
// reading of the same recording. occurrences() lists the counters of a text together with what
// leadBefore() sees in front of each, and hasDroppedNumber() only asks whether one of those leads
// is missing. fill() pairs the occurrences of both readings, counter by counter and in text order,
// and one contradiction abandons the whole fill, not just that gap. Positions are indexes into the
// list of characters, not into the string, and a counter is identified by its index in this list.
const std::vector<QStringList>& counters()
{
    static const std::vector<QStringList> list = textstage::characterWords(
        {u"番目"_s, u"回目"_s, u"日目"_s, u"件目"_s, u"点目"_s, u"個目"_s, u"枚目"_s, u"週目"_s, u"年目"_s, u"個ずつ"_s});
    return list;
}

// 万 and larger units are not included, so in 一万番目 the character before the counter is no number
// character and leadBefore() returns nothing.
bool isNumberCharacter(const QString& c)
{
    static const QString set = u"0123456789０１２３４５６７８９〇一二三四五六七八九十百千"_s;
    return c.size() == 1 && set.contains(c.front());
}

// What stands before a counter: a number as written, a question word
// (何番目), or nothing usable.
struct Lead {
    enum class Kind { Number, Question, Missing } kind;
    QString number;
};

// The counter is an index into counters(), and the position is that of the counter's first
// character, which is where fill() inserts a number. The next character is empty at the end of the
// text.
struct Occurrence {
    qsizetype counter;
    qsizetype position;
    Lead lead;
    QString next;
};

bool isHiragana(const QString& c)
{
    const std::u32string s = text::scalars(c);
    return s.size() == 1 && s[0] >= 0x3041 && s[0] <= 0x3096;
}

// Looks backwards from the counter, past spaces, and classifies the first character it meets. No
// result is different from Missing: it means that the counter is not judged at all.
std::optional<Lead> leadBefore(const QStringList& text, qsizetype start)
{
    qsizetype j = start - 1;
    while (j >= 0 && (isExactly(text.at(j), u' ') || isExactly(text.at(j), u'\u3000')))
        --j;
    // A counter that opens the text has lost its number: 番目の件.
    if (j < 0)
        return Lead{Lead::Kind::Missing, {}};
    const QString& c = text.at(j);
    if (isNumberCharacter(c)) {
        qsizetype k = j;
        // Walks left to the start of the number, so that 二十三番目 yields 二十三 and not just 三.
        while (k > 0 && isNumberCharacter(text.at(k - 1)))
            --k;
        return Lead{Lead::Kind::Number, textstage::joined(text.mid(k, j - k + 1))};
    }
    if (isExactly(c, u'何') || isExactly(c, u'幾'))
        return Lead{Lead::Kind::Question, {}};
    // After hiragana, punctuation or a line break a number was due, as in まず番目.
    if (isHiragana(c) || text::isPunctuation(firstScalar(c)) || JapaneseScript::isLineBreak(c))
        return Lead{Lead::Kind::Missing, {}};
    // Other characters, such as kanji, katakana or letters, may form a word or a number with the
    // counter, so this occurrence is left out.
    return std::nullopt;
}

// Searches the text once for each counter and records where it stands, what leads into it and what
// follows.
std::vector<Occurrence> occurrences(const QStringList& text)
{
    std::vector<Occurrence> out;
    const auto& list = counters();
    for (size_t index = 0; index < list.size(); ++index) {
        const QStringList& counter = list[index];
        qsizetype i = 0;
        const QChar first = counter.front().front();
        while (i + counter.size() <= text.size()) {
            if (text.at(i).front() != first || !hasAt(text, i, counter)) {
                ++i;
                continue;
            }
            const qsizetype end = i + counter.size();
            const QString next = end < text.size() ? text.at(end) : QString();
            bool continuesWord = false;
            // A kanji or 々 after 目 means that 目 begins another word: in 十件目標 the counter is 件 and
            // the word is 目標. 個ずつ does not end in 目 and skips this test.
            if (counter.back() == u"目"_s) {
                const std::u32string s = text::scalars(next);
                continuesWord = s.size() == 1
                    && ((s[0] >= 0x4E00 && s[0] <= 0x9FFF) || (s[0] >= 0x3400 && s[0] <= 0x4DBF) || s[0] == 0x3005);
            }
            if (!continuesWord) {
                if (std::optional<Lead> lead = leadBefore(text, i))
                    out.push_back({qsizetype(index), i, *lead, next});
            }
            i = end;
        }
    }
    // The list was gathered counter by counter, so it is put back into text order here.
    std::stable_sort(out.begin(), out.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.position < b.position; });
    return out;
}

bool isMissing(const Occurrence& o)
{
    return o.lead.kind == Lead::Kind::Missing;
}

// Reads digits of either width, kanji with units (二十三) and kanji digit by digit (二〇). A mix of
// digits and kanji such as 2十 gives nothing, as does a value too large for 64 bits.
std::optional<std::int64_t> valueOf(const QString& number)
{
    QString half = number;
    for (QChar& c : half) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(char16_t(c.unicode() - 0xFF10 + u'0'));
    }
    bool ok = false;
    const bool allAscii = !half.isEmpty()
        && std::all_of(half.begin(), half.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (allAscii) {
        const qlonglong v = half.toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(v) : std::nullopt;
    }
    static const QString kanjiDigits = u"〇一二三四五六七八九"_s;
    const auto unitValue = [](QChar c) -> std::int64_t {
        return c == u'十' ? 10 : c == u'百' ? 100 : c == u'千' ? 1000 : 0;
    };
    const bool hasUnit = std::any_of(half.begin(), half.end(), [&](QChar c) { return unitValue(c) != 0; });
    std::int64_t total = 0;
    if (hasUnit) {
        // pending holds the digit waiting for its unit, or -1. For 二十三, 二 waits, 十 adds 20, 三
        // waits, and the end adds 3, giving 23.
        int pending = -1;
        for (QChar c : half) {
            if (const qsizetype d = kanjiDigits.indexOf(c); d >= 0) {
                pending = int(d);
            } else if (const std::int64_t unit = unitValue(c)) {
                // A unit without a digit before it counts once, so 百二十 is 100 + 20.
                total += unit * (pending <= 1 ? 1 : pending);
                pending = -1;
            } else {
                return std::nullopt;
            }
        }
        if (pending >= 0)
            total += pending;
        return total;
    }
    // Without a unit the digits are positional: 二〇 goes from 2 to 2 × 10 + 0 = 20.
    for (QChar c : half) {
        const qsizetype d = kanjiDigits.indexOf(c);
        if (d < 0)
            return std::nullopt;
        if (__builtin_mul_overflow(total, std::int64_t(10), &total)
            || __builtin_add_overflow(total, std::int64_t(d), &total))
            return std::nullopt;
    }
    return total;
}

} // namespace

bool hasDroppedNumber(const QString& text)
{
    const QString canonical = text::nfc(text);
    const std::vector<Occurrence> found = occurrences(textstage::characters(canonical));
    return std::any_of(found.begin(), found.end(), isMissing);
}

// Returns nothing when the cloud text has no gap, when the readings contradict each other, or when
// no gap could be filled; a returned Fill therefore has at least one place.
std::optional<Fill> fill(const QString& cloudInput, const QString& onDeviceInput)
{
    const QString cloudCanonical = text::composedForDisplay(cloudInput);
    QStringList cloud = textstage::characters(cloudCanonical);
    const std::vector<Occurrence> cloudFound = occurrences(cloud);
    if (std::none_of(cloudFound.begin(), cloudFound.end(), isMissing))
        return std::nullopt;
    const QString deviceCanonical = text::nfc(onDeviceInput);
    const std::vector<Occurrence> deviceFound = occurrences(textstage::characters(deviceCanonical));

    std::vector<std::pair<qsizetype, QString>> fills;
    for (qsizetype counter = 0; counter < qsizetype(counters().size()); ++counter) {
        std::vector<const Occurrence*> a;
        std::vector<const Occurrence*> b;
        for (const Occurrence& o : cloudFound) {
            if (o.counter == counter)
                a.push_back(&o);
        }
        for (const Occurrence& o : deviceFound) {
            if (o.counter == counter)
                b.push_back(&o);
        }
        // Pairs are formed by rank, so with unequal counts the k-th occurrences might not be the
        // same spoken place.
        if (a.size() != b.size())
            return std::nullopt;
        for (size_t k = 0; k < a.size(); ++k) {
            const Lead& cloudLead = a[k]->lead;
            const Lead& deviceLead = b[k]->lead;
            switch (cloudLead.kind) {
            case Lead::Kind::Question:
                if (deviceLead.kind != Lead::Kind::Question)
                    return std::nullopt;
                break;
            case Lead::Kind::Missing:
                // The number is copied as the device wrote it, once it can be read and the same
                // character follows both counters. If the device has no number here either, the
                // gap stays open without spoiling the other fills.
                if (deviceLead.kind == Lead::Kind::Number) {
                    if (!valueOf(deviceLead.number) || a[k]->next != b[k]->next)
                        return std::nullopt;
                    fills.emplace_back(a[k]->position, deviceLead.number);
                }
                break;
            case Lead::Kind::Number:
                if (deviceLead.kind == Lead::Kind::Question)
                    return std::nullopt;
                // Numbers are compared by value, so 三番目 and 3番目 agree. A number missing on the
                // device side is no contradiction.
                if (deviceLead.kind == Lead::Kind::Number) {
                    const auto x = valueOf(cloudLead.number);
                    const auto y = valueOf(deviceLead.number);
                    if (!x || !y || *x != *y)
                        return std::nullopt;
                }
                break;
            }
        }
    }
    if (fills.empty())
        return std::nullopt;
    // Inserting from the end backwards keeps the remaining positions valid. In 番目と回目 the gaps are
    // at 3 and 0; filling 0 first would shift 回目 to 4.
    std::stable_sort(fills.begin(), fills.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [position, number] : fills)
        cloud.insert(position, number);
    return Fill{textstage::joined(cloud), std::int64_t(fills.size())};
}

bool shouldCheckOnDevice(const QString& cloudResult, const std::optional<QString>& audioPath, bool alreadyOnDevice,
                         const AudioDuration& duration)
{
    // The order matters for cost: the audio's length is only asked for when the text has a gap and
    // did not come from the device already. A recording without a positive length is not worth
    // reading.
    return !alreadyOnDevice && hasDroppedNumber(cloudResult) && duration.audioSeconds(audioPath) > 0;
}

QString filledLogLine(std::int64_t count)
{
    return u"数の抜けを端末内の認識から補った（"_s + QString::number(count) + u"か所）"_s;
}

QString notFilledLogLine()
{
    return u"数の抜けを見つけたが、端末内の認識と突き合わせが合わず補わなかった"_s;
}

} // namespace veskaro::DroppedNumberRescue
