// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "core/dictionary/import_undo.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/sync/content_transfer_dialogs.h"

namespace veskaro {
namespace {

using Kind = ContentTransfer::Outcome::Kind;

class ContentTransferDialogsTest : public testing::TempDirTest {
protected:
    static QMessageBox* openAnswer(const QString& title)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible() && box->text() == title)
                return box;
        }
        return nullptr;
    }
};

// An import that left lines out reports them and offers to take it back;
// the button does so and the next alert says how that went.
TEST_F(ContentTransferDialogsTest, AnImportsAlertTakesItBackWithOneButton)
{
    writeFile(QStringLiteral("store.json"), "after");
    bool restored = false;
    auto step = std::make_shared<const ImportUndo>(path(QStringLiteral("store.json")), QByteArray("after"), [&] {
        restored = true;
        return true;
    });
    ContentTransfer::Outcome outcome{Kind::PartlyImported,
                                     QStringLiteral("辞書の読み込みが完了しました（読み込まなかった行があります）"),
                                     QStringLiteral("置換ルール 1 件を追加\n\n読み込まなかった行 12 件:\n2行目: 変換元が空です"),
                                     {},
                                     QStringLiteral("2行目: 変換元が空です\n3行目: 変換元が空です"),
                                     ContentTransfer::Undo{step, QStringLiteral("辞書")}};
    QMessageBox* alert = ContentTransferDialogs::alertFor(outcome, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->informativeText(), outcome.message);
    EXPECT_EQ(alert->detailedText(), outcome.details);
    auto* undo = alert->findChild<QPushButton*>(QStringLiteral("undoImport"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->text(), QStringLiteral("読み込みを取り消す"));
    alert->open();
    ASSERT_TRUE(testing::waitFor([&] { return alert->isVisible(); }));
    test::saveScreenshot(*alert, QStringLiteral("import-report"));

    undo->click();
    EXPECT_TRUE(restored);
    QMessageBox* answer = nullptr;
    ASSERT_TRUE(testing::waitFor([&] { return (answer = openAnswer(QStringLiteral("読み込みを取り消しました"))); }));
    EXPECT_EQ(answer->informativeText(), QStringLiteral("辞書を読み込む前の状態に戻しました。"));
    EXPECT_EQ(answer->icon(), QMessageBox::Information);
    answer->close();

    // Nothing to take back: no such button.
    QMessageBox* plain = ContentTransferDialogs::alertFor(
        ContentTransfer::Outcome{Kind::Imported, QStringLiteral("定型文の読み込みが完了しました"),
                                 QStringLiteral("新しい定型文はありませんでした（すべて登録済み）"), {}, {}, std::nullopt},
        nullptr);
    EXPECT_FALSE(plain->findChild<QPushButton*>(QStringLiteral("undoImport")));
    EXPECT_EQ(plain->icon(), QMessageBox::Information);
    delete plain;
}

} // namespace
} // namespace veskaro
