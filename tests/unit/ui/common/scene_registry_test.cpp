// SPDX-License-Identifier: MIT
// The windows opened by identifier, on the test session's X server.
#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/common/scene_registry.h"

namespace veskaro {
namespace {

struct Expected {
    const char* id;
    QString title;
    QSize size;
};

TEST(SceneRegistryTest, EachIdentifierOpensItsWindowWithTitleAndDefaultSize)
{
    const Expected rows[] = {
        {"dictionary-editor", QStringLiteral("Veskaro 辞書"), {680, 500}},
        {"snippet-editor", QStringLiteral("Veskaro 定型文"), {680, 440}},
        {"correction-learner", QStringLiteral("入力を修正して学習"), {620, 440}},
        {"history-viewer", QStringLiteral("録音履歴"), {640, 560}},
        {"file-transcriber", QStringLiteral("音声ファイルの文字起こし"), {640, 520}},
        {"ptt-key-capture", QStringLiteral("Push-to-Talkキーの登録"), {400, 300}},
        {"stats-viewer", QStringLiteral("Veskaro 使用統計"), {640, 620}},
        {"custom-modes-editor", QStringLiteral("Veskaro カスタムモード"), {680, 520}},
        {"settings", QStringLiteral("Veskaro 設定"), {760, 560}},
        {"typing-speed", QStringLiteral("入力速度をはかる"), {560, 700}},
        {"first-run-setup", QStringLiteral("Veskaro はじめの設定"), {620, 700}},
        {"help", QStringLiteral("Veskaro 使い方"), {860, 680}},
        {"menu", QStringLiteral("Veskaro"), {440, 640}},
    };
    ASSERT_EQ(SceneRegistry::scenes().size(), std::size(rows));
    SceneRegistry scenes;
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        QWidget* w = scenes.open(id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), row.title);
        EXPECT_EQ(w->size(), row.size);
        EXPECT_LE(w->height(), 720) << "a 768-pixel laptop screen holds it with its title bar";
        EXPECT_TRUE(w->isVisible());
        // Nothing registered yet: the placeholder page.
        auto* label = w->findChild<QLabel*>(QStringLiteral("placeholder"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), SceneRegistry::placeholderText);
    }
    testing::waitFor([&] { return scenes.window(QStringLiteral("settings"))->isActiveWindow(); }, 2000);
    veskaro::test::saveScreenshot(*scenes.window(QStringLiteral("settings")), QStringLiteral("window-placeholder"));
    EXPECT_EQ(scenes.open(QStringLiteral("no-such-window")), nullptr);
}

// Every window opens whole on a 1,280 × 768 screen (a laptop's, less a
// 28-pixel panel), title bar and bottom edge included, and on the test's own
// screen too.
TEST(SceneRegistryTest, EveryWindowOpensWithinTheScreen)
{
    const QRect laptop(0, 28, 1280, 740);
    constexpr int kTitleBar = 48;
    for (const SceneRegistry::Scene& scene : SceneRegistry::scenes()) {
        SCOPED_TRACE(scene.id.toStdString());
        const QRect placed = SceneRegistry::placement(scene.defaultSize, laptop);
        EXPECT_TRUE(laptop.contains(QRect(placed.topLeft(), placed.size() + QSize(0, kTitleBar))))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    }
    SceneRegistry scenes;
    QWidget* history = scenes.open(QStringLiteral("history-viewer"));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));
    const QRect available = history->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(history->frameGeometry()))
        << history->frameGeometry().y() << "+" << history->frameGeometry().height() << " on " << available.height();
}

TEST(SceneRegistryTest, OpeningAnOpenWindowBringsItForwardAndAClosedOneIsBuiltAgain)
{
    SceneRegistry scenes;
    int built = 0;
    scenes.registerScene(QStringLiteral("settings"), [&built] {
        ++built;
        auto* w = new QWidget;
        new QLabel(QStringLiteral("設定の中身"), w);
        return w;
    });
    QSignalSpy opened(&scenes, &SceneRegistry::opened);

    QWidget* first = scenes.open(QStringLiteral("settings"));
    ASSERT_TRUE(testing::waitFor([&] { return first->isActiveWindow(); }, 3000));
    QWidget* help = scenes.open(QStringLiteral("help"));
    ASSERT_TRUE(testing::waitFor([&] { return help->isActiveWindow(); }, 3000));
    QWidget* again = scenes.open(QStringLiteral("settings"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(opened.count(), 3);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("placeholder")), nullptr);
    EXPECT_NE(help->findChild<QLabel*>(QStringLiteral("placeholder")), nullptr);
    // Brought to the front, in front of the window opened after it.
    EXPECT_TRUE(testing::waitFor([&] { return first->isActiveWindow(); }, 3000));

    // Closing deletes the window; the next opening builds a fresh one.
    first->close();
    ASSERT_TRUE(testing::waitFor([&] { return scenes.window(QStringLiteral("settings")) == nullptr; }));
    QWidget* fresh = scenes.open(QStringLiteral("settings"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(built, 2);
}

// The program's end deletes its windows at once, while what they show is
// still there: a window whose end reads its model finds it.
TEST(SceneRegistryTest, ClosingAllDeletesEveryOpenWindowAtOnce)
{
    auto model = std::make_unique<QString>(QStringLiteral("設定の中身"));
    SceneRegistry scenes;
    QStringList readAtTheEnd;
    scenes.registerScene(QStringLiteral("settings"), [&] {
        auto* w = new QWidget;
        QObject::connect(w, &QObject::destroyed, [&] { readAtTheEnd << (model ? *model : QStringLiteral("gone")); });
        return w;
    });
    QPointer<QWidget> settings = scenes.open(QStringLiteral("settings"));
    QPointer<QWidget> help = scenes.open(QStringLiteral("help"));
    ASSERT_TRUE(settings && help);

    scenes.closeAll();
    EXPECT_TRUE(settings.isNull());
    EXPECT_TRUE(help.isNull());
    EXPECT_EQ(scenes.window(QStringLiteral("settings")), nullptr);
    model.reset();
    EXPECT_EQ(readAtTheEnd, QStringList{QStringLiteral("設定の中身")});
}

// What a window's focus depends on is in place before the window can take it.
TEST(SceneRegistryTest, TheWaitBeforeShowingRunsWhileTheWindowIsStillHidden)
{
    SceneRegistry scenes;
    QStringList seen;
    scenes.setBeforeShow([&] {
        const QWidget* w = scenes.window(QStringLiteral("settings"));
        seen << (w && w->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"));
    });
    QWidget* w = scenes.open(QStringLiteral("settings"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(seen, QStringList{QStringLiteral("hidden")});
    w->close();
}

// The key-capture window cannot be made smaller or larger than its content allows.
TEST(SceneRegistryTest, TheKeyCaptureWindowStaysWithinItsContentsSizes)
{
    SceneRegistry scenes;
    QMargins margins;
    scenes.registerScene(QStringLiteral("ptt-key-capture"), [&margins] {
        auto* w = new QWidget;
        auto* layout = new QVBoxLayout(w);
        margins = layout->contentsMargins();
        auto* body = new QWidget(w);
        body->setMinimumSize(340, 240);
        body->setMaximumSize(420, 320);
        layout->addWidget(body);
        return w;
    });
    QWidget* w = scenes.open(QStringLiteral("ptt-key-capture"));
    ASSERT_TRUE(testing::waitFor([&] { return w->isVisible(); }));
    EXPECT_EQ(w->size(), QSize(400, 300));
    const int dx = margins.left() + margins.right();
    const int dy = margins.top() + margins.bottom();
    w->resize(2000, 2000);
    EXPECT_EQ(w->size(), QSize(420 + dx, 320 + dy));
    w->resize(10, 10);
    EXPECT_EQ(w->size(), QSize(340 + dx, 240 + dy));
}

} // namespace
} // namespace veskaro
