// SPDX-License-Identifier: MIT
#include "core/text/spoken_emoji.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text/character_text.h"
#include "core/text/japanese_script.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::SpokenEmoji {
namespace {

using JapaneseScript::isPeriod;
using JapaneseScript::isSoftSeparator;
using textstage::endsAt;
using textstage::hasAt;

// Replaces a spoken emoji name followed by 絵文字 or えもじ with the emoji. The text is split into
// characters and searched from its end for one of these trigger words; the name in front of it is
// then compared with a table sorted longest first. Each round either replaces name, trigger and
// neighbouring separators or passes the trigger over, and moves the search limit to the left.
// Edits therefore do not shift the part still to be searched.
struct Entry {
    QStringList name;
    QString emoji;
};

// Names and trigger words are stored already split into characters, the unit in which the text is
// searched. The order of the entries matters: conversion takes the first name that fits.
struct Tables {
    std::vector<Entry> entriesByLength;
    std::vector<QStringList> triggerWords;
};

Tables buildTables()
{
    // Name, emoji. Emoji of two scalars (a base and U+FE0F, or a flag of two
    // regional indicators) are inserted whole.
    static const std::pair<QString, QString> rows[] = {
        {u"笑顔"_s, u"😊"_s},
        {u"スマイル"_s, u"😊"_s},
        {u"ニコニコ"_s, u"😊"_s},
        {u"にこにこ"_s, u"😊"_s},
        {u"笑い"_s, u"😄"_s},
        {u"大爆笑"_s, u"🤣"_s},
        {u"爆笑"_s, u"🤣"_s},
        {u"笑い泣き"_s, u"😂"_s},
        {u"嬉し泣き"_s, u"😂"_s},
        {u"うれし泣き"_s, u"😂"_s},
        {u"ウインク"_s, u"😉"_s},
        {u"涙"_s, u"😢"_s},
        {u"泣き"_s, u"😢"_s},
        {u"悲しい"_s, u"😢"_s},
        {u"号泣"_s, u"😭"_s},
        {u"大泣き"_s, u"😭"_s},
        {u"怒り"_s, u"😡"_s},
        {u"激怒"_s, u"😡"_s},
        {u"プンプン"_s, u"😡"_s},
        {u"ぷんぷん"_s, u"😡"_s},
        {u"考え中"_s, u"🤔"_s},
        {u"うーん"_s, u"🤔"_s},
        {u"びっくり"_s, u"😮"_s},
        {u"ビックリ"_s, u"😮"_s},
        {u"驚き"_s, u"😮"_s},
        {u"絶叫"_s, u"😱"_s},
        {u"ショック"_s, u"😱"_s},
        {u"冷や汗"_s, u"😅"_s},
        {u"苦笑い"_s, u"😅"_s},
        {u"目がハート"_s, u"😍"_s},
        {u"うるうる"_s, u"🥺"_s},
        {u"ウルウル"_s, u"🥺"_s},
        {u"ハグ"_s, u"🤗"_s},
        {u"眠い"_s, u"😴"_s},
        {u"おやすみ"_s, u"😴"_s},
        {u"マスク"_s, u"😷"_s},
        {u"サングラス"_s, u"😎"_s},
        {u"天使"_s, u"😇"_s},
        {u"おばけ"_s, u"👻"_s},
        {u"お化け"_s, u"👻"_s},
        {u"ロボット"_s, u"🤖"_s},
        {u"うんち"_s, u"💩"_s},
        {u"いいね"_s, u"👍"_s},
        {u"サムズアップ"_s, u"👍"_s},
        {u"親指"_s, u"👍"_s},
        {u"サムズダウン"_s, u"👎"_s},
        {u"拍手"_s, u"👏"_s},
        {u"お願い"_s, u"🙏"_s},
        {u"合掌"_s, u"🙏"_s},
        {u"祈り"_s, u"🙏"_s},
        {u"筋肉"_s, u"💪"_s},
        {u"力こぶ"_s, u"💪"_s},
        {u"ガッツポーズ"_s, u"💪"_s},
        {u"お辞儀"_s, u"🙇"_s},
        {u"ぺこり"_s, u"🙇"_s},
        {u"オッケー"_s, u"🙆"_s},
        {u"オーケー"_s, u"🙆"_s},
        {u"OK"_s, u"🙆"_s},
        {u"ＯＫ"_s, u"🙆"_s},
        {u"だめ"_s, u"🙅"_s},
        {u"ダメ"_s, u"🙅"_s},
        {u"握手"_s, u"🤝"_s},
        {u"バイバイ"_s, u"👋"_s},
        {u"手を振る"_s, u"👋"_s},
        {u"ピース"_s, u"✌️"_s},
        {u"指差し"_s, u"👉"_s},
        {u"目玉"_s, u"👀"_s},
        {u"ハート"_s, u"❤️"_s},
        {u"割れたハート"_s, u"💔"_s},
        {u"失恋"_s, u"💔"_s},
        {u"ラブラブ"_s, u"💕"_s},
        {u"キラキラ"_s, u"✨"_s},
        {u"きらきら"_s, u"✨"_s},
        {u"星"_s, u"⭐"_s},
        {u"流れ星"_s, u"🌠"_s},
        {u"炎"_s, u"🔥"_s},
        {u"ファイア"_s, u"🔥"_s},
        {u"火"_s, u"🔥"_s},
        {u"100点"_s, u"💯"_s},
        {u"百点"_s, u"💯"_s},
        {u"満点"_s, u"💯"_s},
        {u"ビックリマーク"_s, u"❗"_s},
        {u"感嘆符"_s, u"❗"_s},
        {u"はてな"_s, u"❓"_s},
        {u"クエスチョン"_s, u"❓"_s},
        {u"疑問符"_s, u"❓"_s},
        {u"電球"_s, u"💡"_s},
        {u"ひらめき"_s, u"💡"_s},
        {u"アイデア"_s, u"💡"_s},
        {u"汗"_s, u"💦"_s},
        {u"あせあせ"_s, u"💦"_s},
        {u"怒りマーク"_s, u"💢"_s},
        {u"音符"_s, u"🎵"_s},
        {u"音楽"_s, u"🎵"_s},
        {u"チェック"_s, u"✅"_s},
        {u"チェックマーク"_s, u"✅"_s},
        {u"矢印"_s, u"➡️"_s},
        {u"丸"_s, u"⭕"_s},
        {u"まる"_s, u"⭕"_s},
        {u"バツ"_s, u"❌"_s},
        {u"ばつ"_s, u"❌"_s},
        {u"バッテン"_s, u"❌"_s},
        {u"花丸"_s, u"💮"_s},
        {u"太陽"_s, u"☀️"_s},
        {u"晴れ"_s, u"☀️"_s},
        {u"曇り"_s, u"☁️"_s},
        {u"雲"_s, u"☁️"_s},
        {u"雨"_s, u"☔"_s},
        {u"傘"_s, u"☔"_s},
        {u"雷"_s, u"⚡"_s},
        {u"稲妻"_s, u"⚡"_s},
        {u"雪"_s, u"❄️"_s},
        {u"雪だるま"_s, u"⛄"_s},
        {u"虹"_s, u"🌈"_s},
        {u"三日月"_s, u"🌙"_s},
        {u"お月様"_s, u"🌙"_s},
        {u"満月"_s, u"🌕"_s},
        {u"桜"_s, u"🌸"_s},
        {u"チューリップ"_s, u"🌷"_s},
        {u"ひまわり"_s, u"🌻"_s},
        {u"花束"_s, u"💐"_s},
        {u"バラ"_s, u"🌹"_s},
        {u"薔薇"_s, u"🌹"_s},
        {u"四つ葉"_s, u"🍀"_s},
        {u"クローバー"_s, u"🍀"_s},
        {u"四つ葉のクローバー"_s, u"🍀"_s},
        {u"紅葉"_s, u"🍁"_s},
        {u"もみじ"_s, u"🍁"_s},
        {u"富士山"_s, u"🗻"_s},
        {u"山"_s, u"⛰️"_s},
        {u"海"_s, u"🌊"_s},
        {u"波"_s, u"🌊"_s},
        {u"地球"_s, u"🌍"_s},
        {u"犬"_s, u"🐶"_s},
        {u"猫"_s, u"🐱"_s},
        {u"うさぎ"_s, u"🐰"_s},
        {u"ウサギ"_s, u"🐰"_s},
        {u"パンダ"_s, u"🐼"_s},
        {u"熊"_s, u"🐻"_s},
        {u"クマ"_s, u"🐻"_s},
        {u"鳥"_s, u"🐦"_s},
        {u"魚"_s, u"🐟"_s},
        {u"ライオン"_s, u"🦁"_s},
        {u"豚"_s, u"🐷"_s},
        {u"牛"_s, u"🐮"_s},
        {u"馬"_s, u"🐴"_s},
        {u"猿"_s, u"🐵"_s},
        {u"ペンギン"_s, u"🐧"_s},
        {u"ひよこ"_s, u"🐤"_s},
        {u"ビール"_s, u"🍺"_s},
        {u"乾杯"_s, u"🍻"_s},
        {u"ワイン"_s, u"🍷"_s},
        {u"コーヒー"_s, u"☕"_s},
        {u"お茶"_s, u"🍵"_s},
        {u"ケーキ"_s, u"🍰"_s},
        {u"誕生日"_s, u"🎂"_s},
        {u"誕生日ケーキ"_s, u"🎂"_s},
        {u"バースデーケーキ"_s, u"🎂"_s},
        {u"ラーメン"_s, u"🍜"_s},
        {u"寿司"_s, u"🍣"_s},
        {u"お寿司"_s, u"🍣"_s},
        {u"おすし"_s, u"🍣"_s},
        {u"おにぎり"_s, u"🍙"_s},
        {u"ご飯"_s, u"🍚"_s},
        {u"ごはん"_s, u"🍚"_s},
        {u"パン"_s, u"🍞"_s},
        {u"ピザ"_s, u"🍕"_s},
        {u"ハンバーガー"_s, u"🍔"_s},
        {u"カレー"_s, u"🍛"_s},
        {u"お弁当"_s, u"🍱"_s},
        {u"りんご"_s, u"🍎"_s},
        {u"リンゴ"_s, u"🍎"_s},
        {u"みかん"_s, u"🍊"_s},
        {u"バナナ"_s, u"🍌"_s},
        {u"いちご"_s, u"🍓"_s},
        {u"イチゴ"_s, u"🍓"_s},
        {u"ぶどう"_s, u"🍇"_s},
        {u"スイカ"_s, u"🍉"_s},
        {u"桃"_s, u"🍑"_s},
        {u"メロン"_s, u"🍈"_s},
        {u"お祝い"_s, u"🎉"_s},
        {u"クラッカー"_s, u"🎉"_s},
        {u"パーティー"_s, u"🎉"_s},
        {u"プレゼント"_s, u"🎁"_s},
        {u"クリスマス"_s, u"🎄"_s},
        {u"クリスマスツリー"_s, u"🎄"_s},
        {u"風船"_s, u"🎈"_s},
        {u"トロフィー"_s, u"🏆"_s},
        {u"優勝"_s, u"🏆"_s},
        {u"金メダル"_s, u"🥇"_s},
        {u"カメラ"_s, u"📷"_s},
        {u"写真"_s, u"📷"_s},
        {u"電話"_s, u"📞"_s},
        {u"スマホ"_s, u"📱"_s},
        {u"携帯"_s, u"📱"_s},
        {u"パソコン"_s, u"💻"_s},
        {u"メール"_s, u"📧"_s},
        {u"手紙"_s, u"✉️"_s},
        {u"読書"_s, u"📖"_s},
        {u"鉛筆"_s, u"✏️"_s},
        {u"ペン"_s, u"✏️"_s},
        {u"カレンダー"_s, u"📅"_s},
        {u"時計"_s, u"⏰"_s},
        {u"目覚まし"_s, u"⏰"_s},
        {u"お金"_s, u"💰"_s},
        {u"お札"_s, u"💴"_s},
        {u"鍵"_s, u"🔑"_s},
        {u"虫眼鏡"_s, u"🔍"_s},
        {u"検索"_s, u"🔍"_s},
        {u"ロケット"_s, u"🚀"_s},
        {u"車"_s, u"🚗"_s},
        {u"タクシー"_s, u"🚕"_s},
        {u"バス"_s, u"🚌"_s},
        {u"電車"_s, u"🚃"_s},
        {u"新幹線"_s, u"🚅"_s},
        {u"飛行機"_s, u"✈️"_s},
        {u"自転車"_s, u"🚲"_s},
        {u"船"_s, u"🚢"_s},
        {u"家"_s, u"🏠"_s},
        {u"会社"_s, u"🏢"_s},
        {u"ビル"_s, u"🏢"_s},
        {u"学校"_s, u"🏫"_s},
        {u"病院"_s, u"🏥"_s},
        {u"コンビニ"_s, u"🏪"_s},
        {u"温泉"_s, u"♨️"_s},
        {u"日本"_s, u"🇯🇵"_s},
        {u"日の丸"_s, u"🇯🇵"_s},
        {u"サッカー"_s, u"⚽"_s},
        {u"野球"_s, u"⚾"_s},
        {u"バスケ"_s, u"🏀"_s},
        {u"テニス"_s, u"🎾"_s},
        {u"ゴルフ"_s, u"⛳"_s},
        {u"卓球"_s, u"🏓"_s},
        {u"バレーボール"_s, u"🏐"_s},
        {u"ランニング"_s, u"🏃"_s},
        {u"走る"_s, u"🏃"_s},
        {u"散歩"_s, u"🚶"_s},
        {u"歩く"_s, u"🚶"_s},
        {u"睡眠"_s, u"💤"_s},
        {u"いびき"_s, u"💤"_s},
        {u"マイク"_s, u"🎤"_s},
        {u"カラオケ"_s, u"🎤"_s},
        {u"ギター"_s, u"🎸"_s},
        {u"ピアノ"_s, u"🎹"_s},
        {u"ゲーム"_s, u"🎮"_s},
        {u"サイコロ"_s, u"🎲"_s},
        {u"映画"_s, u"🎬"_s},
        {u"花火"_s, u"🎆"_s},
        {u"ダーツ"_s, u"🎯"_s},
    };
    Tables t;
    for (const auto& [name, emoji] : rows)
        t.entriesByLength.push_back({text::characters(name), emoji});
    // Longest first, so that a name ending in another name is found whole: 割れたハート has six
    // characters and is tried before ハート with three, which gives 💔 and not ❤️ with 割れた left in
    // front.
    std::stable_sort(t.entriesByLength.begin(), t.entriesByLength.end(),
                     [](const Entry& a, const Entry& b) { return a.name.size() > b.name.size(); });
    // Both words have three characters, and lastTrigger relies on that for its starting point and
    // for the end it reports. A word of another length needs a change there.
    t.triggerWords = {text::characters(u"絵文字"_s), text::characters(u"えもじ"_s)};
    return t;
}

const Tables& tables()
{
    // Built at the first call and read-only afterwards. The language makes this initialisation
    // happen once even when several threads arrive together.
    static const Tables instance = buildTables();
    return instance;
}

struct Trigger {
    qsizetype start;
    qsizetype end;
};

// Finds the rightmost trigger that ends at or before the limit. In ハート絵文字 with limit 6 the search
// starts at 3 and reports the range 3 to 6.
std::optional<Trigger> lastTrigger(const QStringList& text, qsizetype limit)
{
    // Fewer than three characters cannot hold a trigger. This also ends the search after a
    // replacement at the very start, when the limit is 0.
    if (limit <= 2 || text.size() <= 2)
        return std::nullopt;
    for (qsizetype start = std::min(text.size(), limit) - 3; start >= 0; --start) {
        for (const QStringList& word : tables().triggerWords) {
            if (hasAt(text, start, word))
                return Trigger{start, start + 3};
        }
    }
    return std::nullopt;
}

struct Conversion {
    qsizetype start;
    qsizetype end;
    QString emoji;
};

// Works out the range to replace, or nothing when no name stands directly before the trigger. In
// ハートの絵文字 the trigger starts at 4, the の moves the end of the name to 3, ハート fits from 0, and the
// whole range 0 to 7 becomes ❤️.
std::optional<Conversion> conversion(const QStringList& text, Trigger trigger)
{
    qsizetype nameEnd = trigger.start;
    // One linking の between name and trigger is part of the command and disappears with it.
    if (nameEnd > 0 && textstage::isExactly(text.at(nameEnd - 1), u'の'))
        --nameEnd;
    const Entry* entry = nullptr;
    for (const Entry& e : tables().entriesByLength) {
        if (e.name.size() <= nameEnd && endsAt(text, nameEnd, e.name)) {
            entry = &e;
            break;
        }
    }
    if (!entry)
        return std::nullopt;
    const qsizetype nameStart = nameEnd - entry->name.size();
    // A name that runs on from a character of the same script is taken as the tail of a longer
    // word, as 桜 in 山桜絵文字, and the text stays. Shorter names are not tried after this.
    if (nameStart > 0 && JapaneseScript::shareScript(text.at(nameStart - 1), entry->name.front()))
        return std::nullopt;

    // True as well when nothing at all follows the trigger.
    bool endsText = true;
    for (qsizetype k = trigger.end; k < text.size(); ++k) {
        if (!isSoftSeparator(text.at(k)) && !isPeriod(text.at(k))) {
            endsText = false;
            break;
        }
    }
    // At the end of the text the emoji takes the place of the closing punctuation: 了解。ハート絵文字。 has
    // its name at 3, the range becomes 2 to 10, and 了解❤️ remains. With more text behind it, the
    // range stops at the trigger's end, so whatever follows is kept.
    const qsizetype right = endsText ? text.size() : trigger.end;
    qsizetype left = nameStart;
    // Periods in front are taken just in that closing case; elsewhere they still end the sentence
    // before the emoji.
    while (left > 0 && (isSoftSeparator(text.at(left - 1)) || (endsText && isPeriod(text.at(left - 1)))))
        --left;
    return Conversion{left, right, entry->emoji};
}

QString applyCanonical(const QString& input)
{
    if (!input.contains(u"絵文字"_s) && !input.contains(u"えもじ"_s))
        return input;
    QStringList chars = textstage::characters(input);
    qsizetype limit = chars.size();
    // Works from right to left. ハート絵文字とビール絵文字 has 13 characters: the trigger at 10 turns 7 to 13
    // into 🍺 and sets the limit to 7, then the trigger at 3 turns 0 to 6 into ❤️, giving ❤️と🍺.
    while (const std::optional<Trigger> trigger = lastTrigger(chars, limit)) {
        if (const std::optional<Conversion> c = conversion(chars, *trigger)) {
            chars.remove(c->start, c->end - c->start);
            // The emoji goes in as one list element, even when it consists of two scalars.
            chars.insert(c->start, c->emoji);
            // The limit falls in both branches, because a name has at least one character and
            // starts before its trigger. This is what ends the loop.
            limit = c->start;
        } else {
            // The trigger stays in the text as ordinary words, and the search goes on to its left.
            limit = trigger->start;
        }
    }
    return textstage::joined(chars);
}

} // namespace

QString apply(const QString& text)
{
    return textstage::onCanonicalForm(text, applyCanonical);
}

} // namespace veskaro::SpokenEmoji
