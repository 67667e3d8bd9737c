// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "core/history/statistics_loader.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "history_fixture.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/screenshot.h"
#include "support/wait.h"
#include "ui/history/stats_window.h"

namespace veskaro {
namespace {

// The one fixed moment the history is dated from: the fixture files are stamped with it and the
// clock is set from it, so results don't move with the real date or time zone.
const QDateTime kNewest(QDate(2025, 6, 18), QTime(11, 59), veskaro::dates::kUtc);

// A test fills the temporary folder if it wants entries, builds a window with makeWindow and then
// calls showLoaded, because until the first scan has finished the statistics and the headline
// label are not there to be checked. Folder, clock and defaults are new for each test.
class StatsWindowTest : public ::testing::Test {
protected:
    // The default locale applies to the whole process and is picked up only by QLocale objects
    // made afterwards, so it has to be set before a window is built.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); }

    // The services keep raw pointers to the fixture's defaults and clock, so the window must not
    // outlive the fixture. The tests hold it in a local unique_ptr, which is gone before the
    // members are.
    std::unique_ptr<StatsWindow> makeWindow()
    {
        StatsModel::Services s;
        s.defaults = &defaults;
        s.clock = &clock;
        // Captured by value, since the loader runs after this function has returned and its locals
        // are gone.
        const QString folder = dir.path();
        s.loadEntries = [folder] {
            // Stands in for the rule-hit counter: it counts how often one fixed word occurs in the
            // text it is given, so a text without that word adds 0.
            return HistoryStatsLoader::loadEntries(folder, [](const QString& t) { return qint64(t.count(QStringLiteral("かいぎ"))); });
        };
        // Each call makes a fresh calendar. GregorianCalendar takes ownership of its time zone
        // while getGMT returns a shared one, hence the clone. GMT also keeps day and month limits
        // the same on every machine.
        s.calendar = [] {
            UErrorCode status = U_ZERO_ERROR;
            return std::unique_ptr<icu::Calendar>(
                new icu::GregorianCalendar(icu::TimeZone::getGMT()->clone(), icu::Locale("ja_JP"), status));
        };
        auto names = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        return std::make_unique<StatsWindow>(std::move(s), names);
    }
    // Gives null when there is no such label, which the tests also use to check that a label is
    // absent. Look a label up again after a redraw or a wait instead of keeping the pointer.
    static QLabel* named(const QWidget& w, const char* name)
    {
        return w.findChild<QLabel*>(QString::fromUtf8(name));
    }
    // Values come in the order findChildren returns the tiles, and the tests index into that
    // order. Every tile must own a tileValue label, as the result is dereferenced unchecked.
    static QStringList tileValues(const QWidget& w)
    {
        QStringList out;
        for (QWidget* tile : w.findChildren<QWidget*>(QStringLiteral("tile")))
            out << tile->findChild<QLabel*>(QStringLiteral("tileValue"))->text();
        return out;
    }
    // Waits for both the model's statistics and the headline label, because having the numbers
    // does not yet mean the widgets show them. A false result means the wait gave up, so callers
    // assert on it.
    bool showLoaded(StatsWindow& w)
    {
        w.show();
        return testing::waitFor([&] { return w.model().stats() && named(w, "headline"); });
    }

    QTemporaryDir dir;
    // Stands at 12:00, one minute after the newest entry, so that entry is in the past.
    VirtualClock clock{kNewest.addSecs(60)};
    FakeUserDefaults defaults;
};

TEST_F(StatsWindowTest, ShowsTheFixtureStatisticsAsTheLayoutSays)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    EXPECT_TRUE(named(*w, "collecting")); // "集計中…" until the first scan
    ASSERT_TRUE(showLoaded(*w));

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Veskaro 使用統計"));
    EXPECT_EQ(w->size(), QSize(640, 620));
    EXPECT_EQ(w->minimumSize(), QSize(560, 520));
    EXPECT_EQ(w->period(), StatsText::Period::Month);
    EXPECT_TRUE(named(*w, "headline")->text().startsWith(QStringLiteral("約 ")));
    EXPECT_TRUE(named(*w, "headlineSentence")->text().startsWith(QStringLiteral("今月 ")));

    // Four dictations with a sidecar (the recording without one is no entry):
    // two stayed on the device, two went to the cloud.
    const QStringList values = tileValues(*w);
    ASSERT_EQ(values.size(), 6); // no snippet: no seventh tile
    EXPECT_EQ(values[0], QStringLiteral("4 回"));
    EXPECT_EQ(values[5], QStringLiteral("1 回")); // the rule hit in one raw text
    EXPECT_EQ(named(*w, "privacyShare")->text(), QStringLiteral("入力の 50% はオンデバイス完結（外部送信なし）"));
    EXPECT_EQ(named(*w, "countsLine")->text(), QStringLiteral("🔒 オンデバイス 2 回\u3000／\u3000☁️ クラウド送信 2 回"));
    EXPECT_FALSE(named(*w, "unknownNote"));
    auto* privacyBar = w->findChild<QProgressBar*>(QStringLiteral("privacyBar"));
    // The label's 50% appears here as 500, so the bar moves in tenths of a percent.
    EXPECT_EQ(privacyBar->value(), 500);
    EXPECT_EQ(privacyBar->palette().color(QPalette::Highlight), QColor(0x2F, 0x9E, 0x44));

    // Breakdowns: engines and modes, bars as their share of the whole list.
    const auto breakdowns = w->findChildren<QWidget*>(QStringLiteral("breakdown"));
    ASSERT_EQ(breakdowns.size(), 2);
    EXPECT_EQ(breakdowns[0]->accessibleName(), QStringLiteral("認識エンジン別"));
    const auto engineBars = breakdowns[0]->findChildren<ShareBar*>();
    ASSERT_EQ(engineBars.size(), 2);
    EXPECT_DOUBLE_EQ(engineBars[0]->share(), 0.75); // apple 3 of 4
    // One pixel of tolerance, as three quarters of the bar's width need not be a whole number.
    EXPECT_NEAR(engineBars[0]->fillWidth(), engineBars[0]->width() * 0.75, 1);
    for (QLabel* l : breakdowns[0]->findChildren<QLabel*>(QStringLiteral("breakdownLabel")))
        EXPECT_EQ(l->width(), 190);

    // The period picker redraws the headline for the chosen period.
    for (QPushButton* segment : w->findChildren<QPushButton*>()) {
        // Segments are told apart by their period property, not their caption. Other buttons, such
        // as refresh, don't match and are not clicked.
        if (segment->property("period") == QStringLiteral("all"))
            segment->click();
    }
    ASSERT_TRUE(testing::waitFor([&] {
        return named(*w, "headlineSentence") && named(*w, "headlineSentence")->text().startsWith(QStringLiteral("累計 "));
    }));
    // The condition never holds, so this is a plain pause that uses up its limit of 50 before the
    // picture is taken.
    testing::waitFor([] { return false; }, 50);
    test::saveScreenshot(*w, QStringLiteral("stats-window"));
}

// The tiles reflow with the window: as many in a row as fit, and rows as
// even as that allows, so no tile is left alone in the last row.
TEST_F(StatsWindowTest, TilesReflowInEvenRowsAndDrawTheirSymbols)
{
    struct Row {
        const char* name;
        int tiles;
        int available;
        int columns;
    };
    // The expected columns follow from the fewest rows possible, then an even spread. With six
    // tiles and five fitting, two rows are needed and 6 / 2 gives 3 columns. With seven tiles and
    // four fitting, two rows again, and 7 / 2 rounded up gives 4.
    const Row rows[] = {
        {"narrow: one column", 6, 150, 1},
        {"two fit", 6, 320, 2},
        {"three fit", 6, 490, 3},
        {"four fit: still three and three", 6, 650, 3},
        {"five fit (a 900-pixel window): three and three, not five and one", 6, 820, 3},
        {"six fit: one row", 6, 980, 6},
        {"seven tiles, four fit: four and three", 7, 650, 4},
        {"seven tiles, five fit: four and three", 7, 820, 4},
        {"seven tiles, three fit", 7, 490, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StatsWindow::tileColumns(row.tiles, row.available), row.columns);
    }

    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w));
    // At the default size the tiles stand three in a row, not in one column.
    EXPECT_EQ(w->shownTileColumns(), 3);
    const auto symbols = w->findChildren<QWidget*>(QStringLiteral("tileSymbol"));
    EXPECT_EQ(symbols.size(), 6) << "every tile draws its symbol";
    for (QWidget* symbol : symbols) {
        // The symbol is rendered and each pixel that differs from the top left one counts as ink.
        // This relies on that corner being background; a blank symbol would count 0.
        const QImage drawn = symbol->grab().toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += drawn.pixelColor(x, y) != drawn.pixelColor(0, 0) ? 1 : 0;
        EXPECT_GT(inked, 12);
    }
    // Six tiles stay at three columns here although five would fit, so the count is the same as at
    // the default size.
    w->resize(900, 620);
    ASSERT_TRUE(testing::waitFor([&] { return w->shownTileColumns() == 3 && named(*w, "headline"); }));
    test::saveScreenshot(*w, QStringLiteral("stats-window-wide"));
}

// No fixture is written, so the scan finds an empty folder. It must still end with statistics, not
// stay at the collecting text. The fourth tile shows a dash instead of a zero.
TEST_F(StatsWindowTest, AnEmptyHistoryShowsZerosAndEmptyTexts)
{
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w));
    EXPECT_EQ(named(*w, "headline")->text(), QStringLiteral("今月の記録はまだありません"));
    EXPECT_EQ(tileValues(*w), (QStringList{QStringLiteral("0 回"), QStringLiteral("0 字"), QStringLiteral("0 語"),
                                          QStringLiteral("\u2014"), QStringLiteral("0 日"), QStringLiteral("0 回")}));
    EXPECT_EQ(named(*w, "privacyEmpty")->text(), QStringLiteral("まだ集計できる録音がありません"));
    EXPECT_TRUE(w->findChildren<QWidget*>(QStringLiteral("breakdown")).isEmpty());
}

TEST_F(StatsWindowTest, TheStepperStoresTheSpeedAndRefreshKeepsTheNumbersOnScreen)
{
    // The fraction shows that display and storage differ: 85.7 is cut to 85 on screen, not rounded
    // to 86, and a step of 10 starts from the stored value, giving 95.7.
    defaults.setDouble(StatsModel::typingSpeedKey, 85.7);
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w));
    auto* stepper = w->findChild<QSpinBox*>(QStringLiteral("typingSpeed"));
    EXPECT_EQ(stepper->text(), QStringLiteral("タイピング速度: 85 文字/分"));
    EXPECT_TRUE(named(*w, "headlineSentence")->text().endsWith(QStringLiteral("タイピング85文字/分と仮定）")));

    stepper->stepUp();
    EXPECT_DOUBLE_EQ(*defaults.doubleValue(StatsModel::typingSpeedKey), 95.7);
    ASSERT_TRUE(testing::waitFor([&] {
        return named(*w, "headlineSentence")->text().endsWith(QStringLiteral("タイピング95文字/分と仮定）"));
    }));

    // A refresh keeps the numbers visible until the new scan arrives.
    w->findChild<QPushButton*>(QStringLiteral("refresh"))->click();
    // Checked straight after the click with no waiting in between, so loading must be set by the
    // click itself.
    EXPECT_TRUE(w->model().loading());
    EXPECT_TRUE(named(*w, "headline")->isVisible());
    ASSERT_TRUE(testing::waitFor([&] { return !w->model().loading(); }));
}

// A speed stored outside the stepper's range (by hand, or by an older
// version) is the speed the figures use: the stepper says that speed, not the
// nearest end of its range, and a step brings it into the range.
TEST_F(StatsWindowTest, AStoredSpeedOutsideTheRangeIsTheSpeedShown)
{
    struct Row {
        const char* name;
        double stored;
        QString shown;
        QString assumed; // the end of the headline sentence
        bool up;         // the step taken
        double storedAfterStep;
    };
    // A step starts from the stored speed and the result is then held within the range: 12 + 10
    // gives 22, while 512.5 - 10 would be 502.5 and ends at the upper limit, 400.
    const Row rows[] = {
        {"below the range", 12, QStringLiteral("タイピング速度: 12 文字/分"), QStringLiteral("タイピング12文字/分と仮定）"),
         true, 22},
        {"above the range", 512.5, QStringLiteral("タイピング速度: 512 文字/分"),
         QStringLiteral("タイピング512文字/分と仮定）"), false, 400},
    };
    testing::writeHistoryFixture(dir.path(), kNewest);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setDouble(StatsModel::typingSpeedKey, row.stored);
        // A new window for each row, so the speed just stored is the one it starts with, not what
        // the previous row's step left behind.
        auto w = makeWindow();
        ASSERT_TRUE(showLoaded(*w));
        auto* stepper = w->findChild<QSpinBox*>(QStringLiteral("typingSpeed"));
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(stepper->text(), row.shown);
        EXPECT_TRUE(named(*w, "headlineSentence")->text().endsWith(row.assumed)) << named(*w, "headlineSentence")->text().toStdString();
        if (row.up)
            stepper->stepUp();
        else
            stepper->stepDown();
        EXPECT_DOUBLE_EQ(*defaults.doubleValue(StatsModel::typingSpeedKey), row.storedAfterStep);
    }
}

TEST_F(StatsWindowTest, ThePeriodPickerIsLabelled)
{
    testing::writeHistoryFixture(dir.path(), kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w));
    QWidget* picker = w->findChild<QWidget*>(QStringLiteral("periodPicker"));
    ASSERT_NE(picker, nullptr);
    QLabel* label = named(*picker, "periodLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("期間"));
    EXPECT_TRUE(label->isVisible());
    // right() is the label's last pixel column, so a strict less-than means the two don't overlap.
    for (QPushButton* segment : picker->findChildren<QPushButton*>())
        EXPECT_LT(label->geometry().right(), segment->geometry().left()) << "before the segments";
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("期間"));
}

// One long Japanese dictation (880 characters in two and a half minutes):
// its words are the word breaker's, hundreds of them, not one per run of
// text without spaces, and its minutes are whole minutes.
TEST_F(StatsWindowTest, ALongJapaneseDictationCountsItsWordsAndMinutes)
{
    QString text;
    while (text.size() < 880)
        text += testing::kLongText;
    // The loop can overshoot, so the text is cut to exactly the 880 characters the tile must
    // report.
    text.truncate(880);
    const QString base = dir.path() + QStringLiteral("/20250618-115900");
    // Recording and sidecar share a base name, which makes them one entry. The tone lasts 150
    // seconds, or 2.5 minutes, which the headline gives as 3.
    testing::writeAt(base + QStringLiteral(".wav"), testing::toneWav(150), kNewest);
    testing::writeAt(base + QStringLiteral(".txt"), "raw: うちあわせ\nengine: apple\nfinal: " + text.toUtf8() + "\n", kNewest);
    auto w = makeWindow();
    ASSERT_TRUE(showLoaded(*w));

    const QStringList values = tileValues(*w);
    ASSERT_GE(values.size(), 3);
    EXPECT_EQ(values[1], QStringLiteral("880 字"));
    ASSERT_TRUE(values[2].endsWith(QStringLiteral(" 語"))) << values[2].toStdString();
    // Drops the space and the unit, then the thousands separators. Text that is no number becomes
    // 0 and fails the lower bound.
    const int words = values[2].chopped(2).remove(QLatin1Char(',')).toInt();
    // A wide range instead of an exact count, because word breaks depend on ICU's dictionary.
    // Counting runs between spaces would fall far below it, counting every character would give
    // 880.
    EXPECT_GT(words, 250) << values[2].toStdString();
    EXPECT_LT(words, 700) << values[2].toStdString();
    EXPECT_TRUE(named(*w, "headlineSentence")->text().contains(QStringLiteral("話して約3分で完了")))
        << named(*w, "headlineSentence")->text().toStdString();
}

} // namespace
} // namespace veskaro
