// The soak drivers' GUI watchdog: a GUI thread that is busy or blocked past the limit is a
// hang; one the machine keeps off the processor (other programs running on a shared machine)
// is not the program's fault and is not reported.
#include "soak/SoakCommon.h"

#include <gtest/gtest.h>

#include <QTest>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace {

std::int64_t ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Works on this thread until it has used ms of processor time, without handling events.
void Work(std::int64_t ms)
{
    const std::int64_t until = ThreadCpuMs() + ms;
    volatile unsigned x = 0;
    while (ThreadCpuMs() < until)
        for (int i = 0; i < 10000; ++i)
            x = x + 1;
}

struct WatchedRun {
    soak::SOptions options;
    std::unique_ptr<soak::CActionLog> log;
    std::unique_ptr<soak::CWatchdog> watchdog;
    WatchedRun()
    {
        options.ignored = {"hang"};  // counted, not the end of the test program
        log = std::make_unique<soak::CActionLog>(options, "test");
        log->Add("stall");
        watchdog = std::make_unique<soak::CWatchdog>(*log, 300);
    }
    bool HangReported()
    {
        QTest::qWait(300);  // beats again, and the watchdog looks once more
        return log->IgnoredSummary().find("hang broken") != std::string::npos;
    }
};

TEST(SoakWatchdog, BusyOrBlockedPastTheLimitIsAHang)
{
    {
        WatchedRun run;
        Work(900);
        EXPECT_TRUE(run.HangReported()) << "busy";
    }
    {
        WatchedRun run;
        std::this_thread::sleep_for(std::chrono::milliseconds(900));  // blocked, as on a lock
        EXPECT_TRUE(run.HangReported()) << "blocked";
    }
}

TEST(SoakWatchdog, AThreadKeptOffTheProcessorIsNoHang)
{
    if (soak::CWatchdog::ReadSched(static_cast<long>(::gettid())).ranNs == 0)
        GTEST_SKIP() << "the kernel does not tell a thread's run-queue wait";
    // This thread at the lowest priority shares one processor with a thread that spins: 40 ms
    // of work then take far longer than the limit, nearly all of it waiting for the processor.
    const int cpu = sched_getcpu();
    cpu_set_t one, before;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    std::atomic<bool> spin{true};
    std::thread spinner([&] {
        sched_setaffinity(0, sizeof one, &one);
        while (spin) {
        }
    });
    bool reported = false;
    std::int64_t stalledMs = 0;
    {
        WatchedRun run;
        setpriority(PRIO_PROCESS, 0, 19);
        const auto start = std::chrono::steady_clock::now();
        Work(40);
        stalledMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        spin = false;
        spinner.join();
        setpriority(PRIO_PROCESS, 0, niceBefore);
        sched_setaffinity(0, sizeof before, &before);
        reported = run.HangReported();
        EXPECT_NE(run.watchdog->Summary(), "") << "the stall is counted as the machine's";
    }
    ASSERT_GT(stalledMs, 300) << "the spinning thread did not hold this one off; nothing was tried";
    EXPECT_FALSE(reported) << "a thread kept off the processor for " << stalledMs << " ms was reported as hung";
}

} // namespace
