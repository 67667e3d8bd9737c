// SPDX-License-Identifier: MIT
// The custom-mode editor over the real controller: emptying the name of the
// selected mode stores the list without it and switches the selection to
// "standard"; an import reloads the editor from the controller's list; a
// file rewritten by hand is read again or kept beside the editor's edit; a
// store that cannot be written is reported to the editor, not as saved.
#include "app/controller/controller_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/editors/custom_mode_editor_model.h"
#include "app/history/history_repair_sweep.h"
#include "core/dictionary/regex_guard.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/kit/files.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "ui/common/app_scenes.h"
#include "ui/common/scene_registry.h"
#include "ui/editors/correction_learner_window.h"
#include "ui/editors/custom_mode_editor_window.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

class CustomModeEditorControllerTest : public ControllerTest {};

TEST_F(CustomModeEditorControllerTest, EditsReachTheStoreTheMenusListAndTheSelection)
{
    ASSERT_TRUE(modeStore.replaceAll({CustomFormatMode{u"A"_s, u"議事録"_s, u"📝"_s, u"要点"_s, false, false},
                                      CustomFormatMode{u"B"_s, u"日報"_s, u"🗒"_s, QString(), false, false}}));
    defaults.setString(u"formatMode"_s, u"custom:A"_s);
    AppController& c = make();
    CustomModeEditorModel model(clock, CustomModesAccess::of(c));
    model.load();
    ASSERT_EQ(model.modes().size(), 2);

    CustomFormatMode emptied = model.modes()[0];
    emptied.name = u" \n"_s;
    model.updateMode(0, emptied);
    clock.advance(500ms);
    ASSERT_EQ(modeStore.all().size(), 1);
    EXPECT_EQ(modeStore.all()[0].id, u"B"_s);
    EXPECT_EQ(c.settings().customModes().size(), 1);
    EXPECT_EQ(c.settings().selectedModeID(), u"standard"_s);
    EXPECT_EQ(model.modes().size(), 2) << "the row with the blank name stays in the window";

    // An import replaced the file: the controller rereads it, then the editor follows.
    {
        const UserContentNotifications::OriginScope importer(UserContentNotifications::newOrigin());
        ASSERT_TRUE(modeStore.replaceAll({CustomFormatMode{u"C"_s, u"英訳"_s, u"🌐"_s, QString(), false, false}}));
        userContent.postDidImport();
    }
    ASSERT_EQ(model.modes().size(), 1);
    EXPECT_EQ(model.modes()[0].id, u"C"_s);
}

// The file is rewritten by hand while the editor is open: with nothing
// pending the editor and the controller's list (the menus) read it again;
// with an edit pending the edit is stored and the hand-written file kept.
TEST_F(CustomModeEditorControllerTest, AFileRewrittenBehindTheEditorIsReadAgainOrKeptBesideItsEdit)
{
    ASSERT_TRUE(modeStore.replaceAll({CustomFormatMode{u"A"_s, u"議事録"_s, u"📝"_s, QString(), false, false}}));
    AppController& c = make();
    CustomModeEditorModel model(clock, CustomModesAccess::of(c));
    model.load();
    const auto byHand = [&](const QString& id, const QString& name) {
        const QByteArray bytes =
            CustomFormatModeStore::encode({CustomFormatMode{id, name, u"✍️"_s, QString(), false, false}});
        EXPECT_TRUE(files::writeAtomically(modeStore.filePath(), bytes));
        return bytes;
    };

    byHand(u"H"_s, u"手書き"_s);
    model.followChangeBehind();
    ASSERT_EQ(model.modes().size(), 1);
    EXPECT_EQ(model.modes()[0].name, u"手書き"_s);
    EXPECT_EQ(c.settings().customModes(), model.modes());

    CustomFormatMode renamed = model.modes()[0];
    renamed.name = u"手書き（直した）"_s;
    model.updateMode(0, renamed);
    const QByteArray theirs = byHand(u"I"_s, u"もう一度手で"_s);
    model.followChangeBehind(); // an edit is pending: nothing is read
    clock.advance(500ms);
    EXPECT_EQ(modeStore.all(), QList<CustomFormatMode>{renamed});
    EXPECT_EQ(c.settings().customModes(), QList<CustomFormatMode>{renamed});
    const QFileInfo file(modeStore.filePath());
    const QStringList kept = file.dir().entryList({u"custom-modes.changed-*.json"_s}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile copy(file.dir().filePath(kept.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), theirs);
    EXPECT_EQ(model.fileNote(), u"ほかで変更されたカスタムモードファイルは "_s + copy.fileName() +
                                    u" に残し、この画面の内容で保存しました。"_s);
}

TEST_F(CustomModeEditorControllerTest, AStoreThatCannotBeWrittenIsReportedToTheEditor)
{
    AppController& c = make();
    CustomModeEditorModel model(clock, CustomModesAccess::of(c));
    model.load();
    // A folder where the file should be: the existing "file" cannot be read, so nothing is written.
    ASSERT_TRUE(QDir().mkpath(modeStore.filePath()));
    model.addMode();
    CustomFormatMode named = model.modes()[0];
    named.name = u"コード"_s;
    model.updateMode(0, named);
    clock.advance(500ms);
    EXPECT_TRUE(model.autosave().failure().has_value());
    EXPECT_TRUE(model.autosave().isDirty());
    EXPECT_FALSE(model.autosave().statusText().contains(u"保存済み"_s));
}

TEST_F(CustomModeEditorControllerTest, TheirScenesOpenTheWindowsOverTheController)
{
    ASSERT_TRUE(modeStore.replaceAll({CustomFormatMode{u"A"_s, u"議事録"_s, u"📝"_s, QString(), false, false}}));
    AppController& c = make();
    SceneRegistry scenes;
    AppSceneServices services;
    services.controller = &c;
    services.clock = &clock;
    services.defaults = &defaults;
    FakeSecretStore secrets;
    KeyRing keyRing(&secrets);
    services.keyRing = &keyRing;
    RegexGuard guard{clock};
    services.regexGuard = &guard;
    HistoryRepairSweep sweep;
    services.historyRepairSweep = &sweep;
    registerAppScenes(scenes, services);

    auto* modes = qobject_cast<CustomModeEditorWindow*>(scenes.open(u"custom-modes-editor"_s));
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->model().modes(), c.settings().customModes()) << "loaded when shown";

    auto* learner = qobject_cast<CorrectionLearnerWindow*>(scenes.open(u"correction-learner"_s));
    ASSERT_NE(learner, nullptr);
    EXPECT_EQ(learner->screen(), CorrectionLearnerWindow::Screen::EditingEmpty) << "no dictation yet";
    modes->close();
    learner->close();
}

} // namespace
} // namespace veskaro::testing
