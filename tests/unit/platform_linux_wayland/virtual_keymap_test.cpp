// SPDX-License-Identifier: MIT
// The maps are read back with libxkbcommon, as a compositor and its clients
// read them: each key of a plan must produce exactly its character.
#include <gtest/gtest.h>

#include <memory>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/wayland/virtual_keymap.h"

namespace veskaro {
namespace {

// Compiles the text of a keymap and tells what a single key yields under it. typed() builds one
// for each chunk of a plan, since a key number has meaning only under its own chunk's map, and
// joins the results for comparison with the planned text. When the text does not compile, keymap
// and state are both null, so keymap must be checked before text() or sym() is called.
struct Keymap {
    explicit Keymap(const QByteArray& text)
        : context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref),
          keymap(xkb_keymap_new_from_string(context.get(), text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS),
                 &xkb_keymap_unref),
          state(keymap ? xkb_state_new(keymap.get()) : nullptr, &xkb_state_unref)
    {
    }
    // What a client makes of the evdev key with no modifier held.
    [[nodiscard]] QString text(std::uint32_t evdev) const
    {
        // An xkb key code is the evdev code plus 8, so evdev 30 is looked up as 38.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), evdev + 8);
        // libxkbcommon gives a carriage return for Return; a line feed is returned instead so that
        // the result compares with the plan's line breaks.
        if (sym == XKB_KEY_Return)
            return QStringLiteral("\n");
        // Zeroed, so a key that produces nothing reads as an empty string.
        char buffer[16] = {};
        xkb_state_key_get_utf8(state.get(), evdev + 8, buffer, sizeof buffer);
        return QString::fromUtf8(buffer);
    }
    [[nodiscard]] xkb_keysym_t sym(std::uint32_t evdev) const { return xkb_state_key_get_one_sym(state.get(), evdev + 8); }

    // The order of these three matters: members are initialised as declared, and the keymap needs
    // the context, the state the keymap.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state;
};

QString typed(const VirtualKeymap::Plan& plan)
{
    QString out;
    for (const auto& chunk : plan.chunks) {
        const Keymap map(chunk.keymap);
        // The marker text equals no row's expected string, so a broken map fails the comparison
        // instead of reaching a null state.
        if (!map.keymap)
            return QStringLiteral("<map does not compile>");
        for (const std::uint32_t key : chunk.keys)
            out += map.text(key);
    }
    return out;
}

TEST(VirtualKeymapTest, EveryKeyTypesExactlyItsCharacter)
{
    struct Row {
        const char* name;
        QString text;
        QString expected;
        // How many different characters one map may hold. With 2 slots, あいうえおか splits into あい, うえ
        // and おか, three chunks, while ああああいい has two different characters and fits in one.
        int slots;
        std::size_t chunks;
    };
    const Row rows[] = {
        {"ascii", QStringLiteral("Hello, World!"), QStringLiteral("Hello, World!"), VirtualKeymap::kCharacterSlots, 1},
        {"japanese", QStringLiteral("今日は、いい天気です。"), QStringLiteral("今日は、いい天気です。"),
         VirtualKeymap::kCharacterSlots, 1},
        {"half- and full-width look-alikes", QStringLiteral("A\uFF21 \u3000"), QStringLiteral("A\uFF21 \u3000"),
         VirtualKeymap::kCharacterSlots, 1},
        {"emoji outside the BMP", QStringLiteral("了解\U0001F44D"), QStringLiteral("了解\U0001F44D"),
         VirtualKeymap::kCharacterSlots, 1},
        {"line breaks, CR LF as one", QStringLiteral("一\r\n二\n三"), QStringLiteral("一\n二\n三"),
         VirtualKeymap::kCharacterSlots, 1},
        {"repeats reuse their key", QStringLiteral("ああああいい"), QStringLiteral("ああああいい"), 2, 1},
        {"more characters than keys", QStringLiteral("あいうえおか"), QStringLiteral("あいうえおか"), 2, 3},
        {"empty", QString(), QString(), VirtualKeymap::kCharacterSlots, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto plan = VirtualKeymap::plan(row.text, row.slots);
        EXPECT_TRUE(plan.complete);
        EXPECT_EQ(plan.chunks.size(), row.chunks);
        EXPECT_EQ(typed(plan), row.expected);
    }
}

TEST(VirtualKeymapTest, AFullMapUsesEveryKeyAnXClientCanSee)
{
    QString many;
    // 300 different characters in a row, so no key can be reused and one map is not enough.
    for (char32_t c = U'一'; c < U'一' + 300; ++c)
        many += QString::fromUcs4(&c, 1);
    const auto plan = VirtualKeymap::plan(many);
    ASSERT_EQ(plan.chunks.size(), 2u);
    EXPECT_EQ(typed(plan), many);
    // With the offset of 8, the highest evdev code allowed is 247.
    for (const auto& chunk : plan.chunks)
        for (const std::uint32_t key : chunk.keys)
            EXPECT_LE(key + 8, 255u) << "X programs on XWayland see key codes up to 255 only";
}

TEST(VirtualKeymapTest, ControlCharactersAreLeftOutAndReported)
{
    // Both control characters are dropped and the text after them still follows; only the complete
    // flag tells the caller that something is missing.
    const auto plan = VirtualKeymap::plan(QStringLiteral("a\u0008b\u001Bc"));
    EXPECT_FALSE(plan.complete);
    EXPECT_EQ(typed(plan), QStringLiteral("abc")) << "a backspace must never be typed as one";
}

TEST(VirtualKeymapTest, TheShortcutMapHoldsCtrlVAndCtrlZOnTheirPcKeys)
{
    const Keymap map(VirtualKeymap::shortcutKeymap());
    ASSERT_TRUE(map.keymap);
    EXPECT_EQ(map.sym(VirtualKeymap::kV), XKB_KEY_v);
    EXPECT_EQ(map.sym(VirtualKeymap::kZ), XKB_KEY_z);
    EXPECT_EQ(map.sym(VirtualKeymap::kLeftCtrl), XKB_KEY_Control_L);
    // Pressing the Ctrl key must set the Control modifier, or Ctrl+V is a plain v.
    xkb_state_update_key(map.state.get(), VirtualKeymap::kLeftCtrl + 8, XKB_KEY_DOWN);
    // The call gives 0 for an inactive modifier and -1 for one the map does not know, so the
    // result is compared with 1 and not just tested for non-zero.
    EXPECT_EQ(xkb_state_mod_name_is_active(map.state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_DEPRESSED), 1);
}

} // namespace
} // namespace veskaro
