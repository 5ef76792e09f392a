// What both soak drivers share: the seeded choices, the list of actions done so far, the
// report of a broken invariant and the watchdog of the GUI thread.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <malloc.h>
#include <unistd.h>

namespace soak {

// Every choice comes from here, in the order the actions are made, so a seed gives the same
// actions on every machine (no distribution classes: their results differ between libraries).
class CChoices {
public:
    explicit CChoices(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t Next() { return m_engine(); }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Percent(int p) { return Below(100) < p; }
    template <class T>
    const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Below(static_cast<int>(v.size())))]; }

private:
    std::mt19937_64 m_engine;
};

struct SOptions {
    std::uint64_t seed = 1;
    long actions = 200;
    long seconds = 0;  // when set, runs this long instead of a count
    int watchdogMs = 2000;
    bool verbose = false;
    std::string dir;  // work folder; a temporary one when empty
    long rssEvery = 0;  // seconds between samples of the resident memory; 0: none
    // Invariants (by name) that only count when broken, so a run goes on past a known fault.
    std::vector<std::string> ignored;
};

// Parses --seed N --actions K | --seconds S [--watchdog-ms N] [--verbose] [--dir D] [--rss-every S]; false
// (after a usage line) on anything else.
inline bool ParseOptions(int argc, char** argv, const char* program, SOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](auto& out) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            const char* text = argv[++i];
            out = static_cast<std::remove_reference_t<decltype(out)>>(std::strtoull(text, &end, 10));
            return end && *end == '\0' && end != text;
        };
        bool ok = true;
        if (a == "--seed")
            ok = value(o.seed);
        else if (a == "--actions")
            ok = value(o.actions);
        else if (a == "--seconds")
            ok = value(o.seconds);
        else if (a == "--watchdog-ms")
            ok = value(o.watchdogMs);
        else if (a == "--rss-every")
            ok = value(o.rssEvery);
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--dir" && i + 1 < argc)
            o.dir = argv[++i];
        else if (a == "--ignore" && i + 1 < argc)
            o.ignored.push_back(argv[++i]);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: %s [--seed N] [--actions K | --seconds S] [--watchdog-ms N] [--dir DIR] [--ignore INVARIANT]... [--rss-every S] [--verbose]\n",
                         program);
            return false;
        }
    }
    return true;
}

// The actions done so far, for the report; the watchdog thread reads it while the GUI
// thread is stuck. Each action and each settle point (a wait for the program to come to rest)
// carries its moment in milliseconds since the run began: a fault that depends on timing can
// be written as a test from the report, without replaying the seed on an idle machine.
class CActionLog {
public:
    explicit CActionLog(const SOptions& o, std::string program)
        : m_options(o), m_program(std::move(program)), m_start(std::chrono::steady_clock::now())
    {
    }
    // Milliseconds since the run began.
    std::int64_t Ms() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    }
    void Setup(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_setup.push_back(line);
    }
    void Add(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_actions.push_back({line, Ms()});
        if (m_options.verbose)
            std::fprintf(stderr, "%6zu %8lld ms %s\n", m_actions.size(), static_cast<long long>(m_actions.back().ms), line.c_str());
    }
    // Adds to the last action what came of it (message boxes and the like).
    void Note(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        if (!m_actions.empty())
            m_actions.back().text += "  [" + text + "]";
        if (m_options.verbose)
            std::fprintf(stderr, "         [%s]\n", text.c_str());
    }
    // A wait for the program to settle that began at beganMs (from Ms()) and ends now: what
    // was waited for and how it ended. Listed after the action it followed.
    void Settled(const std::string& what, std::int64_t beganMs, const std::string& outcome)
    {
        std::lock_guard lock(m_mutex);
        m_settles.push_back({m_actions.size(), beganMs, Ms(), what + ": " + outcome});
        if (m_options.verbose)
            std::fprintf(stderr, "         settle %lld..%lld ms: %s: %s\n", static_cast<long long>(beganMs),
                         static_cast<long long>(m_settles.back().endMs), what.c_str(), outcome.c_str());
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_actions.size();
    }
    // The memory the kept lists take (they are printed on a failure), so that a run's resident
    // memory can be read without them.
    size_t Bytes()
    {
        std::lock_guard lock(m_mutex);
        size_t n = m_actions.size() * sizeof(SAction) + m_settles.size() * sizeof(SSettle);
        for (const SAction& a : m_actions)
            n += a.text.capacity() > 15 ? a.text.capacity() + 1 : 0;  // beyond the string's own buffer
        for (const SSettle& a : m_settles)
            n += a.text.capacity() > 15 ? a.text.capacity() + 1 : 0;
        return n;
    }
    // A broken invariant named name: ends the run (Fail) unless the run ignores it, which
    // only counts it and notes it at the action.
    void Broken(const std::string& name, const std::string& invariant)
    {
        for (const std::string& i : m_options.ignored) {
            if (i == name) {
                Note("IGNORED " + name + ": " + invariant);
                std::lock_guard lock(m_mutex);
                ++m_ignoredCounts[name];
                return;
            }
        }
        Fail("[" + name + "] " + invariant);
    }
    // The ignored invariants that broke, for the summary line.
    std::string IgnoredSummary()
    {
        std::lock_guard lock(m_mutex);
        std::string out;
        for (const auto& [name, n] : m_ignoredCounts)
            out += " " + name + " broken " + std::to_string(n) + " times (ignored);";
        return out;
    }
    // Prints the seed, the set-up, every action with its moment, the settle points between
    // them and the invariant, then ends the process.
    [[noreturn]] void Fail(const std::string& invariant)
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);  // the GUI thread may hold it stuck
        const long long now = static_cast<long long>(Ms());
        std::fprintf(stderr, "\n%s: INVARIANT BROKEN after %zu actions at %lld ms: %s\n", m_program.c_str(), m_actions.size(),
                     now, invariant.c_str());
        std::fprintf(stderr, "seed %llu; replay: %s --seed %llu --actions %zu\n",
                     static_cast<unsigned long long>(m_options.seed), m_program.c_str(),
                     static_cast<unsigned long long>(m_options.seed), m_actions.size());
        for (const std::string& s : m_setup)
            std::fprintf(stderr, "setup: %s\n", s.c_str());
        std::fprintf(stderr, "actions (number, ms since the start, what came of it) and settle points (from..to ms):\n");
        size_t settle = 0;
        auto settlesAfter = [&](size_t actions) {
            for (; settle < m_settles.size() && m_settles[settle].afterActions <= actions; ++settle)
                std::fprintf(stderr, "       settle %lld..%lld ms (%lld ms): %s\n", static_cast<long long>(m_settles[settle].beganMs),
                             static_cast<long long>(m_settles[settle].endMs),
                             static_cast<long long>(m_settles[settle].endMs - m_settles[settle].beganMs),
                             m_settles[settle].text.c_str());
        };
        settlesAfter(0);
        for (size_t i = 0; i < m_actions.size(); ++i) {
            std::fprintf(stderr, "%6zu %8lld ms %s\n", i + 1, static_cast<long long>(m_actions[i].ms), m_actions[i].text.c_str());
            settlesAfter(i + 1);
        }
        if (!m_actions.empty())
            std::fprintf(stderr, "       broken at %lld ms, %lld ms after the last action began\n", now,
                         now - static_cast<long long>(m_actions.back().ms));
        std::fprintf(stderr, "%s: FAILED (seed %llu): %s\n", m_program.c_str(),
                     static_cast<unsigned long long>(m_options.seed), invariant.c_str());
        std::fflush(stderr);
        // SOAK_ABORT=1: abort instead, so a debugger or a core file shows every thread.
        if (std::getenv("SOAK_ABORT"))
            std::abort();
        std::_Exit(1);
    }

private:
    struct SAction {
        std::string text;
        std::int64_t ms = 0;  // when it began
    };
    struct SSettle {
        size_t afterActions = 0;  // the actions made before it
        std::int64_t beganMs = 0, endMs = 0;
        std::string text;
    };
    const SOptions& m_options;
    std::string m_program;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::vector<std::string> m_setup;
    // Deques: they grow by blocks and never move what they hold. A vector's doubling left its
    // old buffer, hundreds of kilobytes late in a run, free in the heap, which the memory
    // samples then showed as growth of the program.
    std::deque<SAction> m_actions;
    std::deque<SSettle> m_settles;
    std::map<std::string, int> m_ignoredCounts;
};

// A timer on the GUI thread beats every 100 ms; a thread of its own fails the run when no
// beat came for the limit. Paused while the driver itself blocks (starting a process).
// The time the GUI thread stood ready to run while the machine ran other programs (its
// run-queue wait in /proc's schedstat) is not the program's: on a shared machine a busy
// compiler can hold it off for seconds. Only what is left counts against the limit, up to a
// minute in all; a stall is reported with how long the thread ran, waited for a processor
// and slept (blocked) meanwhile.
class CWatchdog {
public:
    CWatchdog(CActionLog& log, int limitMs) : m_log(log), m_limitMs(limitMs), m_tid(static_cast<long>(::gettid()))
    {
        Beat();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Beat(); });
        m_timer.start(100);
        m_thread = std::thread([this] { Run(); });
    }
    ~CWatchdog()
    {
        m_stop = true;
        m_thread.join();
    }
    void Beat()
    {
        const SSched s = ReadSched(m_tid);
        m_beatRanNs = s.ranNs;
        m_beatWaitedNs = s.waitedNs;
        m_last = Now();
    }
    void Pause(bool on)
    {
        m_paused = on;
        Beat();
    }
    // The stalls the machine caused, for the summary line; empty when there were none.
    std::string Summary() const
    {
        if (m_starved == 0)
            return {};
        return " the machine held the GUI thread off " + std::to_string(m_starved.load()) + " times past the limit (longest " +
               std::to_string(m_longestStarvedMs.load()) + " ms, not counted);";
    }

    // How long a thread has run on a processor and waited for one, in nanoseconds; zeros
    // where the kernel does not say.
    struct SSched {
        std::int64_t ranNs = 0, waitedNs = 0;
    };
    static SSched ReadSched(long tid)
    {
        SSched s;
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            long long ran = 0, waited = 0;
            if (std::fscanf(f, "%lld %lld", &ran, &waited) == 2) {
                s.ranNs = ran;
                s.waitedNs = waited;
            }
            std::fclose(f);
        }
        return s;
    }

private:
    static constexpr std::int64_t kMostStarvedMs = 60000;
    static std::int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void Run()
    {
        std::int64_t excused = -1;  // m_last of the stall already counted as the machine's
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::int64_t last = m_last;
            const std::int64_t stalled = Now() - last;
            if (m_paused || stalled <= m_limitMs)
                continue;
            const SSched now = ReadSched(m_tid);
            const std::int64_t ran = (now.ranNs - m_beatRanNs) / 1000000, waited = (now.waitedNs - m_beatWaitedNs) / 1000000;
            if (stalled - waited <= m_limitMs && stalled <= kMostStarvedMs) {
                if (excused != last) {
                    excused = last;
                    ++m_starved;
                }
                m_longestStarvedMs = std::max<std::int64_t>(m_longestStarvedMs, stalled);
                continue;
            }
            // SOAK_GDB=1: every thread's stack, to see where the GUI thread waits.
            if (std::getenv("SOAK_GDB")) {
                const std::string cmd = "gdb -p " + std::to_string(::getpid()) +
                                        " -batch -ex 'thread apply all bt 30' 1>&2 2>/dev/null";
                [[maybe_unused]] int rc = std::system(cmd.c_str());
            }
            m_log.Broken("hang", "the GUI thread did not answer within " + std::to_string(m_limitMs) + " ms: in " + std::to_string(stalled) +
                                     " ms it ran " + std::to_string(ran) + " ms, waited " + std::to_string(waited) +
                                     " ms for a processor and slept or was blocked " + std::to_string(std::max<std::int64_t>(0, stalled - ran - waited)) +
                                     " ms");
            Beat();
        }
    }
    CActionLog& m_log;
    int m_limitMs;
    long m_tid;  // the GUI thread's
    QTimer m_timer;
    std::atomic<std::int64_t> m_last{0};
    std::atomic<std::int64_t> m_beatRanNs{0}, m_beatWaitedNs{0};
    std::atomic<int> m_starved{0};
    std::atomic<std::int64_t> m_longestStarvedMs{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --rss-every S: prints the process's resident memory (VmRSS) at the start and every S seconds
// on a thread of its own, as "<program>: rss at T s: N kB (lowest M kB, action list K kB)",
// so that a long run shows whether its memory levels off. A sample catches whatever the
// moment holds (a picture being saved, a large file being read); the lowest value of the
// S seconds before it (read every second) is the floor a leak would raise. The driver's own
// list of actions grows with the run by design and is printed beside it, to be taken off.
class CRssSampler {
public:
    CRssSampler(const SOptions& o, std::string program, CActionLog& log)
        : m_program(std::move(program)), m_every(o.rssEvery), m_log(log)
    {
        if (m_every <= 0)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~CRssSampler()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    static long RssKb()
    {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (!f)
            return -1;
        char line[256];
        long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                break;
        std::fclose(f);
        return kb;
    }

private:
    void Print(const std::string& when, long lowest)
    {
        const long now = RssKb();
        // What malloc holds: in use, and taken from the system but free (fragments, arenas).
        const struct mallinfo2 heap = ::mallinfo2();
        std::printf("%s: rss at %s: %ld kB (lowest %ld kB, action list %zu kB, heap in use %zu kB, free in the heap %zu kB)\n",
                    m_program.c_str(), when.c_str(), now, lowest < 0 ? now : std::min(lowest, now), m_log.Bytes() / 1024,
                    (heap.uordblks + heap.hblkhd) / 1024, heap.fordblks / 1024);
        std::fflush(stdout);
    }
    void Run()
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        Print("0 s", -1);
        long lowest = -1;
        for (long second = 1;; ++second) {
            if (m_wake.wait_until(lock, start + std::chrono::seconds(second), [this] { return m_stop; })) {
                const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
                Print(std::to_string(s) + " s (the end)", lowest);
                return;
            }
            const long kb = RssKb();
            lowest = lowest < 0 ? kb : std::min(lowest, kb);
            if (second % m_every == 0) {
                Print(std::to_string(second) + " s", lowest);
                lowest = -1;
            }
        }
    }
    std::string m_program;
    long m_every;
    CActionLog& m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Runs the loop body until the count or the time is used up.
class CBudget {
public:
    explicit CBudget(const SOptions& o) : m_options(o), m_start(std::chrono::steady_clock::now()) {}
    bool More(long done) const
    {
        if (m_options.seconds > 0)
            return std::chrono::steady_clock::now() - m_start < std::chrono::seconds(m_options.seconds);
        return done < m_options.actions;
    }

private:
    const SOptions& m_options;
    std::chrono::steady_clock::time_point m_start;
};

// The run's folder: --dir (made if missing), else a fresh temporary one that temp owns. A
// failure ends the process before temp is destroyed, which keeps the folder to look at.
inline QString WorkFolder(const SOptions& o, const char* program, std::unique_ptr<QTemporaryDir>& temp)
{
    QString dir = QString::fromStdString(o.dir);
    if (dir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/" + program + "-XXXXXX");
        return temp->path();
    }
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

} // namespace soak
