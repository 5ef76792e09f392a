// The diagnostics log, the file test and the worker-thread base.
#include "support/Diagnostics.h"
#include "support/ThreadBase.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using QMUtility::CDiagnostics;

namespace {

// Checks the diagnostics log through the file it leaves behind, then the regular-file test and the
// restartable thread base. The log is reached by static calls and outlives any one test's body, so
// a test opens it with Initialize, writes, and closes it with Cleanup before LogLines reads the
// file back. LogLines drops empty lines and gives an empty list for a file it cannot open. The
// thread test steers Worker through two atomics, one that holds its loop and one that counts its
// runs.
QStringList LogLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

struct DiagnosticsFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath("log.txt");
    // Runs before dir is destroyed, so the log is closed by the time its directory is removed,
    // even when an assertion ended the test early.
    void TearDown() override { CDiagnostics::Cleanup(); }
};

TEST_F(DiagnosticsFixture, HarmlessWhenClosed)
{
    EXPECT_EQ(CDiagnostics::Log("before", 0), 0);
    EXPECT_EQ(CDiagnostics::LogError("before", 2, 0), 0);
    CDiagnostics::Cleanup();
    CDiagnostics::Cleanup();
    ASSERT_EQ(CDiagnostics::Initialize(path.toLocal8Bit().constData(), 3, 0), 1);
    CDiagnostics::Cleanup();
    EXPECT_EQ(CDiagnostics::Log("after", 0), 0);
    // Holds whether Initialize created an empty file or none at all, since LogLines returns an
    // empty list for both.
    EXPECT_TRUE(LogLines(path).isEmpty());
    // A log that cannot be opened leaves logging off.
    EXPECT_EQ(CDiagnostics::Initialize(dir.filePath("missing/dir/log.txt").toLocal8Bit().constData(), 3, 0), 0);
    EXPECT_EQ(CDiagnostics::Log("nowhere", 0), 0);
}

TEST_F(DiagnosticsFixture, EntriesCarryTimeLevelAndTextAndAreFilteredByLevel)
{
    // With level 1 the entry at level 2 is dropped while those at level 0 pass. LogError takes no
    // level and its entry shows up as level 0.
    ASSERT_EQ(CDiagnostics::Initialize(path.toLocal8Bit().constData(), 1, 0), 1);
    CDiagnostics::Log("failure", 0);
    CDiagnostics::Log("routine", 2);  // above the level: not recorded
    CDiagnostics::LogError("Failed to open", ENOENT, 0);
    CDiagnostics::Cleanup();
    // Initialize again appends.
    ASSERT_EQ(CDiagnostics::Initialize(path.toLocal8Bit().constData(), 3, 0), 1);
    CDiagnostics::Log("again", 2);
    CDiagnostics::Cleanup();

    const QStringList lines = LogLines(path);
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression entry(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d)\] (.*)$)");
    const char* expected[][2] = {{"0", "failure"}, {"0", "Failed to open (error 2: No such file or directory)"},
                                 {"2", "again"}};
    for (int i = 0; i < 3; ++i) {
        auto m = entry.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(1), expected[i][0]);
        EXPECT_EQ(m.captured(2), expected[i][1]);
    }
}

TEST_F(DiagnosticsFixture, ConcurrentCallersFromThreeThreadsLoseNothing)
{
    ASSERT_EQ(CDiagnostics::Initialize(path.toLocal8Bit().constData(), 3, 0), 1);
    // Being constexpr, this can be used in the lambda without capturing it; t is captured by value
    // because the loop goes on changing it.
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string text = "thread " + std::to_string(t) + " entry " + std::to_string(i);
                // Odd entries are plain ones at level 2, even ones carry an error suffix, so both
                // calls compete for the file.
                if (i % 2)
                    CDiagnostics::Log(text.c_str(), 2);
                else
                    CDiagnostics::LogError(text.c_str(), EIO, 0);
            }
        });
    // Reopening while others write must be safe too.
    CDiagnostics::Initialize(path.toLocal8Bit().constData(), 3, 0);
    for (auto& th : threads)
        th.join();
    // Closed only after every writer has joined; an entry logged after Cleanup would be dropped
    // and the count of 1500 missed.
    CDiagnostics::Cleanup();
    const QStringList lines = LogLines(path);
    EXPECT_EQ(lines.size(), 3 * kPerThread);
    // Matches a whole line from start to end, so two entries run together or one cut short fails
    // even if the line count happens to be right.
    const QRegularExpression whole(R"(^\S+ \S+ \[\d\] thread \d entry \d+( \(error \d+: .+\))?$)");
    for (const QString& l : lines)
        ASSERT_TRUE(whole.match(l).hasMatch()) << l.toStdString();
}

TEST(IsFile, OnlyExistingRegularFiles)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("cmd.XML"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_NE(QMUtility::IsFile(dir.filePath("cmd.XML")), 0);
    EXPECT_EQ(QMUtility::IsFile(dir.filePath("other.XML")), 0);
    // The directory exists but is not a regular file, so existence alone is not enough.
    EXPECT_EQ(QMUtility::IsFile(dir.path()), 0);
    EXPECT_EQ(QMUtility::IsFile(QString()), 0);
}

// Runs until released, counting its runs.
struct Worker : QMSockets::CThreadBase {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    ~Worker() override
    {
        // The thread runs this class's ThreadFunction and reads its members, so it must be
        // released and have ended before they are destroyed. Without the release the wait would
        // not finish.
        release = true;
        WaitForEnd(-1);
    }
    unsigned ThreadFunction() override
    {
        ++runs;
        while (!release.load())
            std::this_thread::yield();
        return 0;
    }
};

TEST(ThreadBase, RestartsAfterThePreviousThreadEndedAndCanBeWaitedOn)
{
    Worker w;
    EXPECT_TRUE(w.WaitForEnd(0)) << "nothing started yet";
    ASSERT_NE(w.StartThread(), 0);
    EXPECT_EQ(w.StartThread(), 0) << "still running";
    // errno is read straight after the refused start, before another call can change it.
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(w.WaitForEnd(0));
    w.release = true;
    ASSERT_TRUE(w.WaitForEnd(10000));
    EXPECT_FALSE(w.IsRunning());

    // Reset before the restart, or the second run would leave its loop at once instead of waiting
    // to be released.
    w.release = false;
    ASSERT_NE(w.StartThread(), 0);
    w.release = true;
    ASSERT_TRUE(w.WaitForEnd(10000));
    // Three calls to StartThread but two runs: the refused one never entered ThreadFunction.
    EXPECT_EQ(w.runs.load(), 2);
}

} // namespace
