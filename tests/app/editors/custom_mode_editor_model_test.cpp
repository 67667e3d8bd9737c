// SPDX-License-Identifier: MIT
// The custom-mode editor's model on virtual time: what a save hands to the
// controller (cleaned, blank names left out), the 0.5 s rhythm and the save
// on close, duplicate and delete, a failed write, and changes made elsewhere.
#include <gtest/gtest.h>

#include "app/editors/custom_mode_editor_model.h"
#include "core/kit/clock.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Mode = CustomFormatMode;

Mode mode(const QString& id, const QString& name, const QString& icon = QStringLiteral("📝"),
          const QString& instructions = QStringLiteral("丁寧に"))
{
    return Mode{id, name, icon, instructions, false, false};
}

// The controller's side: its list, every list handed to it, and a failure to script.
struct FakeController {
    QList<Mode> published;
    QList<QList<Mode>> replacements;
    std::optional<QString> failure;
    UserContentNotifications notifications;

    CustomModesAccess access()
    {
        return {[this] { return published; },
                [this](const QList<Mode>& modes) -> std::optional<QString> {
                    replacements.append(modes);
                    if (failure)
                        return failure;
                    published = modes;
                    return std::nullopt;
                },
                notifications, QString()};
    }
};

class CustomModeEditorModelTest : public ::testing::Test {
protected:
    std::unique_ptr<CustomModeEditorModel> open()
    {
        auto model = std::make_unique<CustomModeEditorModel>(clock, controller.access());
        model->load();
        return model;
    }
    void rename(CustomModeEditorModel& model, qsizetype index, const QString& name)
    {
        Mode m = model.modes()[index];
        m.name = name;
        model.updateMode(index, m);
    }

    VirtualClock clock;
    FakeController controller;
};

TEST_F(CustomModeEditorModelTest, OpeningWritesNothingAndABurstOfEditsSavesOnceHalfASecondAfterTheLast)
{
    controller.published = {mode(QStringLiteral("A"), QStringLiteral("メール"))};
    auto model = open();
    clock.advance(2s);
    EXPECT_TRUE(controller.replacements.isEmpty()) << "a load is not a change";
    EXPECT_EQ(model->autosave().statusText(), QStringLiteral("変更は自動保存されます"));

    for (int i = 1; i <= 10; ++i) {
        rename(*model, 0, QStringLiteral("メール").left(1) + QString::number(i));
        clock.advance(400ms);
    }
    EXPECT_TRUE(controller.replacements.isEmpty());
    clock.advance(100ms);
    ASSERT_EQ(controller.replacements.size(), 1);
    EXPECT_EQ(controller.replacements[0][0].name, QStringLiteral("メ10"));
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_TRUE(model->autosave().statusText().startsWith(QStringLiteral("✓ 保存済み ")));
    clock.advance(5s);
    EXPECT_EQ(controller.replacements.size(), 1);
}

TEST_F(CustomModeEditorModelTest, SavesACleanedListAndKeepsShowingWhatWasTyped)
{
    auto model = open();
    const QString longName = QStringLiteral("あ").repeated(58) + QStringLiteral("  い") + QStringLiteral("う").repeated(9);
    const QString longInstructions = QStringLiteral("指").repeated(2500);
    struct Row {
        const char* name;
        Mode typed;
        std::optional<Mode> stored; // none: left out
    } rows[] = {
        {.name = "three letters as the icon keep the first",
         .typed = mode(QStringLiteral("1"), QStringLiteral(" コード "), QStringLiteral("abc")),
         .stored = mode(QStringLiteral("1"), QStringLiteral("コード"), QStringLiteral("a"))},
        {.name = "a blank icon becomes the star",
         .typed = mode(QStringLiteral("2"), QStringLiteral("英訳"), QStringLiteral(" \n")),
         .stored = mode(QStringLiteral("2"), QStringLiteral("英訳"), QStringLiteral("⭐️"))},
        {.name = "line breaks in the name become spaces, 60 characters at most, trimmed again",
         .typed = mode(QStringLiteral("3"), QStringLiteral("SNS\n投稿")),
         .stored = mode(QStringLiteral("3"), QStringLiteral("SNS 投稿"))},
        {.name = "a long name is cut and trimmed", .typed = mode(QStringLiteral("4"), longName),
         .stored = mode(QStringLiteral("4"), QStringLiteral("あ").repeated(58))},
        {.name = "instructions keep their first 2000 characters",
         .typed = mode(QStringLiteral("5"), QStringLiteral("長文"), QStringLiteral("📝"), longInstructions),
         .stored = mode(QStringLiteral("5"), QStringLiteral("長文"), QStringLiteral("📝"), longInstructions.left(2000))},
        {.name = "a name of spaces and line breaks is blank", .typed = mode(QStringLiteral("6"), QStringLiteral(" \u3000\n ")),
         .stored = std::nullopt},
    };
    QList<Mode> typed;
    QList<Mode> expected;
    for (const Row& row : rows) {
        typed.append(row.typed);
        if (row.stored)
            expected.append(*row.stored);
    }
    model->setModes(typed);
    model->flush();
    ASSERT_EQ(controller.replacements.size(), 1);
    const QList<Mode>& stored = controller.replacements[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const Mode& m) { return m.id == row.typed.id; });
        if (!row.stored) {
            EXPECT_EQ(it, stored.end());
            continue;
        }
        ASSERT_NE(it, stored.end());
        EXPECT_EQ(*it, *row.stored);
    }
    EXPECT_EQ(stored, expected) << "stored order is the window's order";
    EXPECT_EQ(model->modes(), typed) << "the window keeps what was typed";
}

TEST_F(CustomModeEditorModelTest, ClosingSoonAfterAnEditSavesAtOnceAndTheDelayedSaveNeverRuns)
{
    controller.published = {mode(QStringLiteral("A"), QStringLiteral("メール"))};
    auto model = open();
    rename(*model, 0, QStringLiteral("手紙"));
    clock.advance(100ms);
    model->flush();
    ASSERT_EQ(controller.replacements.size(), 1);
    clock.advance(1s);
    EXPECT_EQ(controller.replacements.size(), 1);
    model->flush();
    EXPECT_EQ(controller.replacements.size(), 1) << "closing while clean saves nothing";
}

TEST_F(CustomModeEditorModelTest, AddDuplicateAndDelete)
{
    const Mode mail{QStringLiteral("M"), QStringLiteral("メール"), QStringLiteral("✉️"), QStringLiteral("敬語で"), true, true};
    const Mode twin = mode(QStringLiteral("T"), QStringLiteral("一"));
    const Mode twinAgain = mode(QStringLiteral("T"), QStringLiteral("二"));
    controller.published = {mail, twin, mode(QStringLiteral("X"), QString()), twinAgain};
    auto model = open();

    model->duplicate(mail);
    ASSERT_EQ(model->modes().size(), 5);
    const Mode copy = model->modes()[1];
    EXPECT_EQ(copy.name, QStringLiteral("メールのコピー"));
    EXPECT_NE(copy.id, mail.id);
    EXPECT_EQ(copy.id.size(), 36);
    EXPECT_EQ(copy.id, copy.id.toUpper());
    EXPECT_EQ(copy.iconEmoji, mail.iconEmoji);
    EXPECT_EQ(copy.promptInstructions, mail.promptInstructions);
    EXPECT_TRUE(copy.allowsRestructuring);
    EXPECT_TRUE(copy.introducesBlankLineParagraphs);

    model->duplicate(model->modes()[3]); // the unnamed one
    EXPECT_EQ(model->modes()[4].name, QString()) << "no suffix on an empty name";

    model->duplicate(twinAgain); // after the first of the two with that id
    EXPECT_EQ(model->modes()[2].name, QStringLiteral("一"));
    EXPECT_EQ(model->modes()[3].name, QStringLiteral("二のコピー"));

    model->remove(twin);
    EXPECT_FALSE(std::any_of(model->modes().begin(), model->modes().end(),
                             [](const Mode& m) { return m.id == QStringLiteral("T"); }))
        << "both modes with the id go";

    model->addMode();
    const Mode added = model->modes().last();
    EXPECT_EQ(added.iconEmoji, QStringLiteral("⭐️"));
    EXPECT_TRUE(added.name.isEmpty());
    EXPECT_TRUE(added.promptInstructions.isEmpty());
    EXPECT_FALSE(added.allowsRestructuring);
    clock.advance(500ms);
    ASSERT_EQ(controller.replacements.size(), 1);
    EXPECT_FALSE(std::any_of(controller.replacements[0].begin(), controller.replacements[0].end(),
                             [&](const Mode& m) { return m.id == added.id; }))
        << "stored only once it has a name";
}

TEST_F(CustomModeEditorModelTest, AFailedSaveKeepsTheEditsAndTheDirtyMarkAndSaysSo)
{
    controller.published = {mode(QStringLiteral("A"), QStringLiteral("メール"))};
    auto model = open();
    controller.failure = QStringLiteral("ディスクがいっぱいです");
    rename(*model, 0, QStringLiteral("手紙"));
    clock.advance(500ms);
    EXPECT_TRUE(model->autosave().isDirty());
    EXPECT_FALSE(model->autosave().lastSaved());
    EXPECT_TRUE(model->autosave().statusText().contains(QStringLiteral("ディスクがいっぱいです")));
    EXPECT_FALSE(model->autosave().statusText().contains(QStringLiteral("保存済み")));
    EXPECT_EQ(model->modes()[0].name, QStringLiteral("手紙"));

    controller.failure.reset();
    model->flush();
    EXPECT_FALSE(model->autosave().isDirty());
    EXPECT_EQ(controller.published[0].name, QStringLiteral("手紙"));
}

TEST_F(CustomModeEditorModelTest, ChangesMadeElsewhereReloadWhenCleanAndMergeIntoUnsavedEdits)
{
    const Mode a = mode(QStringLiteral("A"), QStringLiteral("メール"));
    const Mode b = mode(QStringLiteral("B"), QStringLiteral("コード"));
    const Mode c = mode(QStringLiteral("C"), QStringLiteral("英訳"));
    controller.published = {a, b, c};
    auto model = open();

    // Clean: the window follows.
    controller.published = {a, mode(QStringLiteral("B"), QStringLiteral("コード2"))};
    controller.notifications.postDidImport();
    EXPECT_EQ(model->modes(), controller.published);
    EXPECT_FALSE(model->autosave().isDirty());
    clock.advance(1s);
    EXPECT_TRUE(controller.replacements.isEmpty()) << "a reload is not saved back";

    // Dirty: the user's edit stays, untouched modes follow, new ones are appended.
    rename(*model, 0, QStringLiteral("手紙"));
    const Mode d = mode(QStringLiteral("D"), QStringLiteral("議事録"));
    controller.published = {mode(QStringLiteral("A"), QStringLiteral("メール（同期）")), d};
    {
        const UserContentNotifications::OriginScope elsewhere(UserContentNotifications::newOrigin());
        controller.notifications.postDidChange();
    }
    ASSERT_EQ(model->modes().size(), 2);
    EXPECT_EQ(model->modes()[0].name, QStringLiteral("手紙"));
    EXPECT_EQ(model->modes()[1], d) << "B, untouched here and removed elsewhere, goes";
    clock.advance(500ms);
    ASSERT_EQ(controller.replacements.size(), 1);
    EXPECT_EQ(controller.replacements[0].size(), 2);

    // Its own save does not reload it.
    rename(*model, 1, QString());
    clock.advance(500ms);
    EXPECT_EQ(model->modes().size(), 2) << "the blank row stays although it is not stored";
}

TEST_F(CustomModeEditorModelTest, AnImportFirstGetsThePendingEditsWritten)
{
    controller.published = {mode(QStringLiteral("A"), QStringLiteral("メール"))};
    auto model = open();
    rename(*model, 0, QStringLiteral("手紙"));
    controller.notifications.postWillImport();
    ASSERT_EQ(controller.replacements.size(), 1);
    EXPECT_EQ(controller.replacements[0][0].name, QStringLiteral("手紙"));
}

} // namespace
} // namespace veskaro
