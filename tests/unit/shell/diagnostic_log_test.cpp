// SPDX-License-Identifier: MIT
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "core/kit/clock.h"
#include "core/shell/diagnostic_log.h"
#include "support/temp_dir.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

// Writes lines through DiagnosticLog into a file in a temporary folder and compares the bytes that
// end up there. Most tests go through a Writer on a virtual clock that stands still, so the stamp
// is known in advance; one uses the static write and brackets its stamp with the wall time. The
// rest cover a missing folder, the cut made when the file has outgrown its limit, and many threads
// writing to the same path.
class DiagnosticLogTest : public testing::TempDirTest {
protected:
    QString logPath() const { return path(QStringLiteral("debug-keys.log")); }
    // Each call builds a new Writer, so the threads in the last test share the path but no Writer
    // object.
    DiagnosticLog::Writer log() const { return {logPath(), m_clock}; }
    VirtualClock m_clock{QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7), veskaro::dates::kUtc)};
};

TEST_F(DiagnosticLogTest, CreatesTheFileAndStampsOnlyTheFirstLineOfAMessage)
{
    log().write(QStringLiteral("録音開始"));
    log().write(QStringLiteral("一行目\n二行目"));
    EXPECT_EQ(readFile(QStringLiteral("debug-keys.log")),
              QStringLiteral("2026-12-14T09:05:07Z 録音開始\n2026-12-14T09:05:07Z 一行目\n二行目\n").toUtf8());
}

TEST_F(DiagnosticLogTest, TheProgramsLinesCarryTheWallTimeInUtcWithNothingInstalled)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    DiagnosticLog::write(QStringLiteral("起動"), logPath());
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    const QString line = QString::fromUtf8(readFile(QStringLiteral("debug-keys.log")));
    ASSERT_TRUE(line.endsWith(QStringLiteral(" 起動\n"))) << line.toStdString();
    const QDateTime stamp = QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODate);
    ASSERT_TRUE(stamp.isValid()) << line.toStdString();
    EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
    // The stamp holds whole seconds, so the milliseconds are taken off the lower bound:
    // 12:00:00.700 becomes 12:00:00.000.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
}

TEST_F(DiagnosticLogTest, MissingFolderLosesTheLineSilently)
{
    DiagnosticLog::Writer(path(QStringLiteral("no/such/debug-keys.log")), m_clock).write(QStringLiteral("x"));
    // The parent folder must not be created as a side effect either.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("no"))));
}

TEST_F(DiagnosticLogTest, RollOverBoundaries)
{
    const QByteArray line = QStringLiteral("2026-12-14T09:05:07Z 新\n").toUtf8();
    struct Row {
        const char* name;
        QByteArray before;
        QByteArray after; // expected content before the new line
    };
    // The limit is inclusive: 1,000,000 bytes stay as they are, and 1,000,001 are cut to the last
    // 500,000 or fewer.
    QByteArray exactly(1'000'000, 'a');
    exactly[999] = '\n';
    QByteArray over = exactly + 'b';
    QByteArray tail = over.right(500'000);
    QByteArray noBreak(1'000'001, 'c');
    QByteArray lastByteBreak(1'000'001, 'd');
    // This break is also the last byte of the 500,000 byte tail, so nothing follows it and only
    // the new line is left in the file.
    lastByteBreak[1'000'000] = '\n';
    QByteArray withLines;
    // Each line is 20 bytes, so the loop stops at 1,000,020.
    while (withLines.size() <= 1'000'000)
        withLines += "0123456789012345678\n";
    const QByteArray keptLines = [&] {
        QByteArray t = withLines.right(500'000);
        // The tail starts at offset 500,020, which happens to be a line start, yet the text up to
        // the first break is still dropped: 499,980 bytes remain.
        return t.mid(t.indexOf('\n') + 1);
    }();
    const Row rows[] = {
        {"exactly the limit is not cut", exactly, exactly},
        {"one byte over is cut to the tail after its first break", over, tail.mid(tail.indexOf('\n') + 1)},
        {"a tail without a break is kept whole", noBreak, noBreak.right(500'000)},
        {"a break as the tail's last byte leaves nothing", lastByteBreak, QByteArray()},
        {"the kept part starts with a whole line", withLines, keptLines},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("debug-keys.log"), row.before);
        log().write(QStringLiteral("新"));
        const QByteArray got = readFile(QStringLiteral("debug-keys.log"));
        EXPECT_EQ(got.size(), row.after.size() + line.size());
        // EXPECT_TRUE does not print its operands, so a mismatch does not dump a megabyte of text.
        EXPECT_TRUE(got == row.after + line);
    }
}

TEST_F(DiagnosticLogTest, WritersOnManyThreadsNeverLoseOrMixLines)
{
    // Enough volume to cross the roll-over several times while threads race.
    constexpr int kThreads = 8, kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log().write(QStringLiteral("スレッド%1 行%2 ").arg(t).arg(i) + QString(40, QLatin1Char('x')));
        });
    for (auto& th : threads)
        th.join();
    // The final break makes split return an empty last element, which the loop below leaves out.
    const QList<QByteArray> lines = readFile(QStringLiteral("debug-keys.log")).split('\n');
    ASSERT_GT(lines.size(), 100);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression shape(QStringLiteral("^2026-12-14T09:05:07Z スレッド\\d 行\\d+ x{40}$"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(shape.match(QString::fromUtf8(lines[i])).hasMatch()) << i;
    // The size is tested before the new line is added, so the file may pass the limit by one line,
    // here at most 84 bytes.
    EXPECT_LE(QFile(logPath()).size(), 1'000'000 + 200);
}

} // namespace
} // namespace veskaro
