// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/screen_context_reader.h"
#include "platform/testing/fake_accessibility.h"
#include "platform/testing/fake_workspace.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Tests the reading of text around the focused field, the refusal to capture password fields and
// the extraction of terms from text. The static functions excerpt, fullText and extractTerms are
// called directly on fake elements or strings. For capture and the password check, this fixture
// wires a reader to a fake accessibility service and workspace, counts the sleeps instead of
// waiting, and collects the log lines. Tests set the frontmost application and the focus first,
// then call the reader.
struct Reader {
    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    QStringList logged;
    int sleeps = 0;
    // Declared last because it takes the addresses of the fakes above. Its callbacks also hold
    // this, so a copied or moved Reader would still point into the old object.
    ScreenContextReader reader{{&accessibility, &workspace, [this](auto) { ++sleeps; },
                                [this](const QString& line) { logged << line; }}};
};

TEST(ScreenContextReaderTest, ReadsAWindowAroundTheCaret)
{
    struct Row {
        const char* name;
        int count;
        std::optional<int> caret;
        std::optional<TextRange> asked; // nothing: the value was used
    };
    // The window holds up to 800 characters and starts 400 before the caret, clamped to the field.
    // Caret 3000 gives start 2600; caret 100 would give -300, so 0; caret 4900 gives 4500, where
    // 500 of the 5000 characters remain.
    const Row rows[] = {
        {"caret near the start", 5000, 100, TextRange{0, 800}},
        {"caret in the middle", 5000, 3000, TextRange{2600, 800}},
        {"caret near the end", 5000, 4900, TextRange{4500, 500}},
        {"empty field", 0, 0, std::nullopt},
        {"no caret", 5000, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeElement e;
        e.characters = row.count;
        if (row.caret)
            e.range = TextRange{*row.caret, 0};
        // The trailing spaces show the trimming: the empty field's value is two spaces, yet its
        // excerpt must be empty. With 5000 characters they lie beyond the 800 cut.
        e.valueText = QString(row.count, u'x') + u"  "_s;
        const QString excerpt = ScreenContextReader::excerpt(e);
        if (row.asked) {
            ASSERT_EQ(e.rangesAsked.size(), 1u);
            EXPECT_EQ(e.rangesAsked[0], *row.asked);
        } else {
            EXPECT_TRUE(e.rangesAsked.empty());
            EXPECT_EQ(excerpt, QString(std::min(row.count, 800), u'x'));
        }
    }
}

TEST(ScreenContextReaderTest, SelectionComesFirstThenTheWindow)
{
    FakeElement e;
    e.selected = QString(1000, u's');
    e.characters = 2000;
    e.range = TextRange{0, 1000};
    e.valueText = QString(2000, u'w');
    const QString excerpt = ScreenContextReader::excerpt(e);
    // The selection is cut to 400 characters, and the newline counts towards the total: 400 + 1 +
    // 399 = 800.
    EXPECT_EQ(excerpt, QString(400, u's') + u"\n"_s + QString(399, u'w'));

    // A field that does not answer ranges: its value, trimmed.
    FakeElement plain;
    plain.characters = 10;
    plain.range = TextRange{2, 0};
    plain.answersRanges = false;
    plain.valueText = u"  本文です  "_s;
    EXPECT_EQ(ScreenContextReader::excerpt(plain), u"本文です"_s);
    // fullText keeps the outer spaces that excerpt trims.
    EXPECT_EQ(ScreenContextReader::fullText(plain), u"  本文です  "_s);
}

TEST(ScreenContextReaderTest, CapturesAroundTheFocusButNeverAPasswordField)
{
    Reader r;
    r.workspace.frontmost = FrontmostApplication{7, u"org.mozilla.firefox"_s, u"Firefox"_s, u"前面の窓"_s};
    auto field = FakeElement::withRole(AccessibleRole::TextArea);
    // Differs from the frontmost window's title, so the check below proves that the focused
    // element's own window takes precedence.
    field->window = u"議事録 - Veskaro Docs"_s;
    field->valueText = u"会議の議事録。会議はオンライン"_s;
    field->characters = static_cast<int>(field->valueText->size());
    field->range = TextRange{3, 0};
    r.accessibility.focusOn(field);
    auto context = r.reader.capture();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->appName, u"Firefox"_s);
    EXPECT_EQ(context->windowTitle, u"議事録 - Veskaro Docs"_s);
    EXPECT_EQ(context->excerpt, *field->valueText);
    // Terms from the window title come before those from the excerpt. Common nouns such as 会議 are
    // left out here but do serve as anchors.
    EXPECT_EQ(context->terms, (QStringList{u"Veskaro"_s, u"Docs"_s, u"オンライン"_s}));
    EXPECT_EQ(context->anchors.first(), u"会議"_s);

    // The frontmost application is still known, yet the whole context is withheld, not just the
    // excerpt.
    r.accessibility.focusOn(FakeElement::withRole(AccessibleRole::PasswordField));
    EXPECT_EQ(r.reader.capture(), std::nullopt);

    // No focus: the window in front still names the context.
    r.accessibility.focusFails(Accessibility::FocusError::Other);
    context = r.reader.capture();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->windowTitle, u"前面の窓"_s);
    // With no focus, no title and no display name, nothing is left to describe, so capture gives
    // no context even though an application is in front.
    r.workspace.frontmost->windowTitle.reset();
    r.workspace.frontmost->displayName.clear();
    EXPECT_EQ(r.reader.capture(), std::nullopt);
}

TEST(ScreenContextReaderTest, PasswordTestSaysWhenItCannotTellAndLogsIt)
{
    Reader r;
    r.workspace.frontmost = FrontmostApplication{7, u"x"_s, u"X"_s, {}};
    // No focus is registered for application 7 either, so both routes to the field fail.
    r.accessibility.focusFails(Accessibility::FocusError::Other);
    // Not "no": an answer that cannot vouch for the field.
    EXPECT_EQ(r.reader.focusedElementIsSecureField(), std::nullopt);
    // The check retries with pauses before giving up, but logs its failure once, not per attempt.
    EXPECT_EQ(r.sleeps, 3);
    EXPECT_EQ(r.logged, QStringList{ScreenContextReader::kCouldNotTellLine});

    // The application route finds the field on the first attempt.
    Reader app;
    app.workspace.frontmost = FrontmostApplication{7, u"x"_s, u"X"_s, {}};
    app.accessibility.focusFails(Accessibility::FocusError::CannotComplete);
    // The key must equal the frontmost application's 7, as that is how the fallback finds this
    // field.
    app.accessibility.applicationFocus[7] = FakeElement::withRole(AccessibleRole::PasswordField);
    EXPECT_EQ(app.reader.focusedElementIsSecureField(), true);
    EXPECT_EQ(app.sleeps, 0);
    EXPECT_TRUE(app.logged.isEmpty());
}

TEST(ScreenContextReaderTest, ExtractsTerms)
{
    struct Row {
        const char* name;
        QString text;
        QStringList terms;
    };
    // Katakana runs need three characters (トヨタ passes, メモ does not), and a Latin term of 31 is
    // refused. Pattern matches lead even when a name stands earlier in the text, as トヨタ before
    // 山田太郎 shows.
    const Row rows[] = {
        {"identifier and katakana", u"iOS-26 とカメラ"_s, {u"iOS-26"_s, u"カメラ"_s}},
        {"two katakana are too short", u"メモ"_s, {}},
        {"a single letter never matches", u"a b c"_s, {}},
        {"31 characters refused", u"A"_s + QString(30, u'b'), {}},
        {"listed once", u"Qt と Qt"_s, {u"Qt"_s}},
        {"empty", u""_s, {}},
        // Names of people, places and organisations come after the patterns,
        // a person's family and given names joined.
        {"names", u"山田太郎さんとトヨタの大阪支社で"_s, {u"トヨタ"_s, u"山田太郎"_s, u"大阪"_s}},
        {"names after the patterns", u"佐藤です。Slack で ソニー"_s, {u"Slack"_s, u"ソニー"_s, u"佐藤"_s}},
        {"a space ends a name", u"田中 花子"_s, {u"田中"_s, u"花子"_s}},
        {"a one-character name is too short", u"森さん"_s, {}},
        {"common nouns are no names", u"会議の資料を送ります"_s, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenContextReader::extractTerms(row.text), row.terms);
    }
    // Builds w10 to w59, 50 distinct words, so the 40 expected below comes from the default limit
    // and not from dropping duplicates.
    QString many;
    for (int i = 0; i < 50; ++i)
        many += u"w"_s + QString::number(10 + i) + u" "_s;
    EXPECT_EQ(ScreenContextReader::extractTerms(many).size(), 40);
    // With the list full from the patterns, the names add nothing.
    EXPECT_EQ(ScreenContextReader::extractTerms(many + u"山田太郎"_s), ScreenContextReader::extractTerms(many));
    // w10 fills the limit of 1, leaving no room for the name.
    EXPECT_FALSE(ScreenContextReader::extractTerms(u"w10 山田太郎"_s, 1).contains(u"山田太郎"_s));
}

} // namespace
} // namespace veskaro
