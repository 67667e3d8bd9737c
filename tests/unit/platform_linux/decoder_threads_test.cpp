// SPDX-License-Identifier: MIT
// The decoder's threads follow the CPUs the rest of the machine leaves free:
// what the kernel's counters say other processes ran, and the count chosen
// from it.
#include <gtest/gtest.h>

#include <QByteArray>

#include "platform/linux/whisper/cpu_competition.h"
#include "platform/linux/whisper/whisper_model.h"

namespace veskaro {
namespace {

TEST(DecoderThreadsTest, TheBusyTimeOfTheUsableCpusIsReadFromTheKernelsLines)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    const QByteArray stat = "cpu  9999 9999 9999 9999 9999 9999 9999 0 0 0\n"
                            "cpu0 1000 200 300 9000 500 40 60 700 100 0\n"
                            "cpu1 100 0 0 900 0 0 0 0 0 0\n"
                            "cpu2 10 0 0 990 0 0 0 0 0 0\n"
                            "intr 1 2\nctxt 3\n";
    // Idle, waiting for the disk and stolen time are not work; a guest's is
    // inside user already. The machine's total line is not a CPU.
    EXPECT_EQ(CpuCompetition::busySecondsOf(stat, 100, {0}), (1000 + 200 + 300 + 40 + 60) / 100.0);
    EXPECT_EQ(CpuCompetition::busySecondsOf(stat, 100, {1, 2}), 1.1);
    EXPECT_EQ(CpuCompetition::busySecondsOf(stat, 100, {}), 17.1);
    EXPECT_FALSE(CpuCompetition::busySecondsOf(stat, 100, {5})) << "a CPU the kernel does not list";
    EXPECT_FALSE(CpuCompetition::busySecondsOf(stat, 0, {}));
    for (const QByteArray& broken : {QByteArray(), QByteArray("cpu 1 2 3 4 5 6 7\n"), QByteArray("cpu0 1 2 3\n"),
                                     QByteArray("cpu0 1 2 x 4 5 6 7\n")}) {
        SCOPED_TRACE(broken.toStdString());
        EXPECT_FALSE(CpuCompetition::busySecondsOf(broken, 100, {}));
    }
    // This machine's own counters read.
    EXPECT_TRUE(CpuCompetition::sample());
}

// On 8 CPUs with 8 threads of this process: k busy processes get k CPUs
// where some are left idle, and a share alike per task where none is.
TEST(DecoderThreadsTest, OtherProcessesTasksAreCountedFromWhatEachSideGot)
{
    struct Row {
        const char* name;
        double others;
        double own;
        double tasks;
    };
    const Row rows[] = {
        {"quiet, this process working", 0.1, 7.0, 0.1},
        {"quiet, this process idle", 0.2, 0.0, 0.2},
        {"4 busy, this process idle", 4.0, 0.0, 4.0},
        {"2 busy, this process working", 8.0 * 2 / 10, 8.0 * 8 / 10, 2.0},
        {"4 busy, this process working", 8.0 * 4 / 12, 8.0 * 8 / 12, 4.0},
        {"8 busy, this process working", 4.0, 4.0, 8.0},
        {"8 busy, this process idle", 8.0, 0.0, 8.0},
        {"8 busy, this process working half the time", 6.0, 2.0, 24.0},
        {"counters a little off", -0.1, 8.2, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(CpuCompetition::competingTasks(row.others, row.own, 8, 8), row.tasks, 1e-9);
    }
}

TEST(DecoderThreadsTest, TheDecoderTakesTheCpusLeftFreeAndTheEncodersCountWhenQuiet)
{
    struct Row {
        const char* name;
        int threads;
        int cpus;
        std::optional<double> competing;
        int decoder;
    };
    const Row rows[] = {
        {"load not known", 8, 8, std::nullopt, 8},
        {"quiet", 8, 8, 0.0, 8},
        {"a task of the desktop's own", 8, 8, 0.7, 8},
        {"2 busy", 8, 8, 2.0, 6},
        {"4 busy", 8, 8, 4.0, 4},
        {"7 busy", 8, 8, 7.0, 1},
        {"6 busy", 8, 8, 6.0, 2},
        {"8 busy", 8, 8, 8.0, 1},
        {"far more busy than CPUs", 8, 8, 32.0, 1},
        {"8 busy beside 16 CPUs of 8 cores", 8, 16, 8.0, 8},
        {"one thread asked for, quiet", 1, 8, 0.0, 1},
        {"more threads asked for than CPUs, quiet", 16, 8, 0.0, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WhisperModel::decoderThreadsFor(row.threads, row.cpus, row.competing), row.decoder);
    }
}

} // namespace
} // namespace veskaro
