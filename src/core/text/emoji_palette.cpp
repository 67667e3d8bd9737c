// SPDX-License-Identifier: MIT
#include "core/text/emoji_palette.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::EmojiPalette {
namespace {

// Holds the fixed table of emoji categories and answers lookups by category id. Each row is
// written as plain text, buildCategories() turns it into a Category by splitting its emoji string,
// and categories() keeps the finished list for the life of the program. The recent category has no
// row, because its emoji are not fixed here; its id, name and spoken names come from functions of
// their own. Code that resolves an id therefore has to handle it separately, as
// Request::categoryName() does.
struct Row {
    QString id;
    QString name;
    QString icon;
    QString emoji; // separated by single spaces
    // The display name is not added automatically: each row repeats it here, and a new row has to
    // do the same for its name to count as a spoken one.
    QStringList spokenNames;
};

QList<Category> buildCategories()
{
    // The order of the rows becomes the order of categories(). An emoji may stand in several rows,
    // such as 🍅 under vegetables and fruits, so an emoji alone does not identify its category.
    const Row rows[] = {
        {u"faces"_s, u"顔"_s, u"😊"_s,
         u"😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😉 😊 😇 🥰 😍 🤩 😘 😋 😛 😜 🤪 🤗 🤔 🤭 🤫 😐 😶 🙄 😏 😒 😔 😴 😷 🤒 🥵 🥶 🥴 😵 🤯 🥳 😎 🤓 😕 😮 😲 😳 🥺 😨 😰 😢 😭 😱 😖 😞 😓 😩 🥱 😤 😡 😠 😈 💀 👻 🤖 💩"_s,
         {u"顔"_s, u"かお"_s, u"表情"_s, u"笑顔"_s, u"スマイル"_s, u"顔文字"_s, u"フェイス"_s}},
        {u"hearts"_s, u"ハート"_s, u"❤️"_s,
         u"❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣️ 💕 💞 💓 💗 💖 💘 💝 💟 ♥️ 😍 🥰 😘 💑"_s,
         {u"ハート"_s, u"はーと"_s, u"愛"_s, u"恋"_s, u"ラブ"_s}},
        {u"hands"_s, u"手"_s, u"👍"_s,
         u"👍 👎 👏 🙏 🤝 👋 ✌️ 🤞 🤟 🤘 🤙 👌 🤌 🤏 ☝️ 👆 👇 👈 👉 ✋ 🖐️ 🖖 🤚 👊 ✊ 🤛 🤜 💪 🙌 👐 🤲 🙇 🙆 🙅 🙋 🤷 🤦 🙍 🙎 👀"_s,
         {u"手"_s, u"ジェスチャー"_s, u"ポーズ"_s, u"指"_s, u"手の形"_s}},
        {u"animals"_s, u"動物"_s, u"🐶"_s,
         u"🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🐔 🐧 🐦 🐤 🦆 🦅 🦉 🐺 🐗 🐴 🦄 🐝 🐛 🦋 🐌 🐞 🐜 🐢 🐍 🦎 🐙 🦑 🦐 🦀 🐟 🐠 🐬 🐳 🐋 🦈 🐊 🐘 🦒 🐪 🐑 🐐 🦌 🐕 🐈 🐇 🐿️"_s,
         {u"動物"_s, u"どうぶつ"_s, u"生き物"_s, u"いきもの"_s, u"アニマル"_s, u"犬"_s, u"猫"_s, u"鳥"_s, u"魚"_s, u"虫"_s}},
        {u"food"_s, u"食べ物"_s, u"🍣"_s,
         u"🍙 🍚 🍛 🍜 🍝 🍣 🍤 🍱 🍘 🍢 🍡 🥟 🍲 🥗 🍞 🥐 🥖 🥨 🧀 🥚 🍳 🥞 🧇 🥓 🍔 🍟 🍕 🌭 🥪 🌮 🍿 🍰 🎂 🧁 🍮 🍩 🍪 🍫 🍬 🍭 🍦 🍨 🍧 🥧 🍯 🧂 🥢 🍽️"_s,
         {u"食べ物"_s, u"たべもの"_s, u"食事"_s, u"料理"_s, u"ご飯"_s, u"ごはん"_s, u"フード"_s, u"おやつ"_s, u"お菓子"_s, u"スイーツ"_s, u"デザート"_s, u"グルメ"_s}},
        {u"vegetables"_s, u"野菜"_s, u"🥕"_s,
         u"🥕 🌽 🥔 🍠 🧅 🧄 🥦 🥬 🥒 🍅 🍆 🌶️ 🫑 🥑 🍄 🥜 🌰 🫘 🫛 🥗"_s,
         {u"野菜"_s, u"やさい"_s, u"ベジタブル"_s}},
        {u"fruits"_s, u"果物"_s, u"🍎"_s,
         u"🍎 🍏 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍈 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🫒"_s,
         {u"果物"_s, u"くだもの"_s, u"フルーツ"_s}},
        {u"drinks"_s, u"飲み物"_s, u"☕"_s,
         u"☕ 🍵 🫖 🧋 🥤 🧃 🥛 🍼 🍶 🍺 🍻 🥂 🍷 🥃 🍸 🍹 🍾 🧉 🧊"_s,
         {u"飲み物"_s, u"のみもの"_s, u"ドリンク"_s, u"お酒"_s, u"酒"_s}},
        {u"weather"_s, u"天気"_s, u"☀️"_s,
         u"☀️ 🌤️ ⛅ 🌥️ ☁️ 🌦️ 🌧️ ⛈️ 🌩️ 🌨️ ❄️ ☃️ ⛄ 🌬️ 💨 🌪️ 🌫️ 🌈 ☔ ⚡ 🔥 💧 🌊 🌙 🌛 🌜 🌚 🌝 🌞 ⭐ 🌟 🌠 ✨ ☄️ 🌍 🌏 🗻 🌋 🏔️ ⛰️"_s,
         {u"天気"_s, u"てんき"_s, u"お天気"_s, u"空"_s, u"気象"_s, u"太陽"_s, u"お月様"_s}},
        {u"plants"_s, u"花"_s, u"🌸"_s,
         u"🌸 💐 🌷 🌹 🥀 🌺 🌻 🌼 🪷 🌱 🌿 ☘️ 🍀 🍁 🍂 🍃 🌾 🌵 🌲 🌳 🌴 🪴 🎋 🎍"_s,
         {u"花"_s, u"はな"_s, u"お花"_s, u"植物"_s, u"しょくぶつ"_s, u"木"_s, u"草"_s, u"桜"_s, u"葉っぱ"_s}},
        {u"vehicles"_s, u"乗り物"_s, u"🚗"_s,
         u"🚗 🚕 🚙 🚌 🚎 🏎️ 🚓 🚑 🚒 🚐 🛻 🚚 🚛 🚜 🛵 🏍️ 🚲 🛴 🦽 🚃 🚄 🚅 🚆 🚇 🚈 🚉 🚊 🚝 🚠 🚡 ✈️ 🛫 🛬 🚁 🚀 🛸 ⛵ 🚤 🛳️ ⚓"_s,
         {u"乗り物"_s, u"のりもの"_s, u"車"_s, u"くるま"_s, u"電車"_s, u"交通"_s, u"飛行機"_s, u"船"_s}},
        {u"sports"_s, u"スポーツ"_s, u"⚽"_s,
         u"⚽ ⚾ 🥎 🏀 🏐 🏈 🏉 🎾 🥏 🎳 🏏 🏑 🏒 🏓 🏸 🥊 🥋 🥅 ⛳ ⛸️ 🎣 🤿 🎽 🎿 🛷 🥌 🎯 🪀 🪁 🎱 🎮 🕹️ 🎲 🧩 🎨 🎭 🎤 🎧 🎼 🎵 🎶 🎹 🥁 🎷 🎺 🎸 🎻 🏆"_s,
         {u"スポーツ"_s, u"運動"_s, u"趣味"_s, u"音楽"_s, u"楽器"_s, u"ゲーム"_s, u"遊び"_s}},
        {u"symbols"_s, u"記号"_s, u"✅"_s,
         u"✅ ❌ ⭕ ❗ ❓ ‼️ ⁉️ 💯 ✔️ ☑️ ⚠️ 🚫 ♨️ 🆗 🆕 🆙 🆓 🈹 🉐 ㊗️ ㊙️ ➡️ ⬅️ ⬆️ ⬇️ ↗️ ↘️ ↙️ ↖️ ↔️ ↕️ 🔄 ➕ ➖ ✖️ ➗ 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ 🟥 🟧 🟨 🟩 🟦 🟪 ⬛ ⬜ 🔶 🔷 🔸 🔹"_s,
         {u"記号"_s, u"きごう"_s, u"マーク"_s, u"しるし"_s, u"印"_s, u"サイン"_s, u"チェック"_s, u"矢印"_s, u"図形"_s}},
        {u"events"_s, u"行事"_s, u"🎉"_s,
         u"🎉 🎊 🎈 🎁 🎀 🎂 🍰 🥂 🎄 🎅 🤶 🎃 👻 🎆 🎇 🧨 ✨ 🎋 🎍 🎎 🎏 🎐 🎑 🧧 🎗️ 🎟️ 🎫 🏆 🥇 🥈 🥉 🏅 🎖️ 🎓 💒 💍 💐 🪅 🎠 🎡"_s,
         {u"行事"_s, u"ぎょうじ"_s, u"イベント"_s, u"お祝い"_s, u"おいわい"_s, u"祝い"_s, u"パーティー"_s, u"誕生日"_s, u"クリスマス"_s, u"お正月"_s, u"正月"_s, u"祭り"_s, u"お祭り"_s}},
        {u"things"_s, u"もの"_s, u"📱"_s,
         u"📱 💻 ⌚ 📷 📹 🎥 📺 📻 🎙️ 🔋 🔌 💡 🔦 📞 ☎️ 📧 ✉️ 📩 📮 📦 📝 ✏️ 🖊️ 📌 📎 📏 ✂️ 📖 📚 📰 📅 📆 ⏰ ⏳ 🔑 🔒 🔓 🔍 💰 💴 💳 🛒 🚪 🏠 🏢 🏫 🏥 🏪"_s,
         {u"もの"_s, u"道具"_s, u"仕事"_s, u"日用品"_s, u"電話"_s, u"スマホ"_s, u"パソコン"_s, u"建物"_s, u"家"_s, u"オフィス"_s, u"ビジネス"_s}},
    };
    QList<Category> out;
    // The split keeps empty parts, so a doubled or trailing space in a row would add an empty
    // entry to its emoji. Sequences of several code points, such as ❤️ with its variation
    // selector, stay whole because only spaces divide them.
    for (const Row& row : rows)
        out.append({row.id, row.name, row.icon, row.emoji.split(u' '), row.spokenNames});
    return out;
}

} // namespace

// This id is reserved: a row using it would be hidden behind the recent category's name in
// Request::categoryName().
QString recentCategoryID()
{
    return u"recent"_s;
}

QString recentCategoryName()
{
    return u"最近"_s;
}

const QStringList& recentSpokenNames()
{
    static const QStringList names{u"最近"_s, u"さいきん"_s, u"よく使う"_s, u"履歴"_s, u"この前"_s};
    return names;
}

// Built on the first call and never changed afterwards, which is what keeps the pointers handed
// out by category() valid.
const QList<Category>& categories()
{
    static const QList<Category> list = buildCategories();
    return list;
}

// Compares ids exactly. The result is null for an unknown id and also for the recent one, so
// callers must check it; the pointer refers to the shared list and must not be deleted.
const Category* category(const QString& id)
{
    for (const Category& c : categories()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// No name is returned both when the request names no category and when its id is unknown, so the
// result alone does not tell these two apart.
std::optional<QString> Request::categoryName() const
{
    if (!categoryID)
        return std::nullopt;
    // Without this case a request for the recent category would end up without a name, as
    // category() does not find it.
    if (*categoryID == recentCategoryID())
        return recentCategoryName();
    if (const Category* c = category(*categoryID))
        return c->name;
    return std::nullopt;
}

} // namespace veskaro::EmojiPalette
