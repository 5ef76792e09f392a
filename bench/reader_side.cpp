// The reader side of the terminal against an instrument on a pseudo-terminal: the real serial
// link reads the slave, a writer thread of this program plays the instrument on the master and
// sends N bytes (printable text, a carriage return every 64 characters) as fast as the
// pseudo-terminal takes them, and the GUI thread runs its event loop until the display holds
// the last one.
//
// Counters, over all iterations of a run:
//   reader_ns_per_byte  CPU time of every thread of the process but the GUI thread and the
//                       writer (the serial reader and whatever else the terminal runs), per byte
//   gui_ns_per_byte     CPU time of the GUI thread, per byte
//   chars_per_s         bytes from the first one written to the moment the display's text
//                       holds the last one (the iteration time is that span as well)
// Every iteration checks that the display shows what was sent, after the trimming rule, and
// with capture=1 that the capture file holds every byte sent, in order.
//
// One connection serves every iteration of a run: the instrument is identified (GetHD, left
// unanswered until it times out) before the first one, so no command is waiting for a reply
// while the figures are taken. bench/compare_reader.sh runs this against another revision.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

// ===== The terminal under test ==========================================================
// The only section that uses the terminal's own API: the window, its connection, its capture
// and its display. The rest of the program sees CBenchTerminal alone; its settings file
// (Corvane.ini) is written by the rest under the XDG_CONFIG_HOME it sets.
#include "common/UserInterface.h"
#include "terminal/res/resource.h"
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"

namespace {

class CBenchTerminal {
public:
    // The terminal window as the program builds it, reading its link from Corvane.ini.
    CBenchTerminal()
    {
        SetUI(&m_ui);
        m_frame = std::make_unique<QWidget>();
        m_alg = new CAlgorithm(m_frame.get());
        m_alg->resize(640, 480);
        m_frame->show();
        m_alg->OnFinalConstruct();
    }
    ~CBenchTerminal()
    {
        m_frame.reset();  // the window stops its reader and waits for it
        SetUI(nullptr);
    }
    // Serial Port > Connect.
    void Connect() { m_alg->OnCommand(ID_SERIAL_CONNECT); }
    bool LinkOpen() const { return m_alg->Session().LinkOpen(); }
    // A command (the identification) is waiting for its reply.
    bool CommandRunning() const { return m_alg->Session().CommandFlags().load() != 0; }
    // Capture...: the file dialog is answered with path. True once capturing.
    bool StartCapture(const QString& path)
    {
        m_ui.capturePath = path;
        m_alg->OnCommand(ID_CAPTURE);
        return m_alg->Session().Capture().GetState() == CCapture::Capturing;
    }
    void EndCapture()
    {
        if (m_alg->Session().Capture().GetState() == CCapture::Capturing)
            m_alg->OnCommand(ID_CAPTURE);
    }
    // The display's widget: its document is what the user sees.
    QPlainTextEdit* Display() const { return m_alg->Display(); }
    // The display's text with everything received so far, and its trimming state.
    QString DisplayText() const { return m_alg->Display()->Text(); }
    int DisplayAddedCount() const { return m_alg->Display()->AddedCount(); }
    int DisplayTrimThreshold() const { return m_alg->Display()->TrimThreshold(); }

private:
    // Message boxes go to standard error, answered OK; the capture's file dialog gets the
    // bench's file.
    struct BenchUI : IUserInterface {
        QString capturePath;
        int MessageBox(QWidget*, const QString& text, const QString&, UINT) override
        {
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
            return IDOK;
        }
        std::optional<QString> FileDialog(QWidget*, const FileDialogRequest&) override { return capturePath; }
        std::optional<COLORREF> ChooseColor(QWidget*, COLORREF) override { return {}; }
    } m_ui;
    std::unique_ptr<QWidget> m_frame;
    CAlgorithm* m_alg = nullptr;  // child of m_frame
};

} // namespace
// ===== End of the terminal under test ===================================================

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSetupBoundMs = 30000;    // the link's opening and the identification's time-out
constexpr int kDisplayBoundMs = 300000;  // a megabyte through to the display

// The instrument's end: a pseudo-terminal's master, non-blocking.
class CPty {
public:
    CPty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slave = ::ptsname(m_master);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~CPty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool Ok() const { return m_master >= 0 && !m_slave.empty(); }
    const std::string& SlavePath() const { return m_slave; }
    // Everything the terminal has sent so far, added to Sent().
    void Drain()
    {
        char buf[256];
        ssize_t n;
        while ((n = ::read(m_master, buf, sizeof buf)) > 0)
            m_sent.append(buf, static_cast<size_t>(n));
    }
    const std::string& Sent() const { return m_sent; }
    // All of bytes, as fast as the pseudo-terminal takes them; false on an error.
    bool Write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{m_master, POLLOUT, 0};
                ::poll(&p, 1, 1000);
            } else {
                return false;
            }
        }
        return true;
    }

private:
    int m_master = -1;
    std::string m_slave;
    std::string m_sent;
};

// The CPU clock of any thread of this process (the kernel's encoding of a thread clock, as
// pthread_getcpuclockid builds it), so threads the terminal starts are measured too.
clockid_t ThreadCpuClock(pid_t tid)
{
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
}

long long ThreadCpuNs(pid_t tid)
{
    timespec ts{};
    if (::clock_gettime(ThreadCpuClock(tid), &ts) != 0)
        return -1;  // ended meanwhile
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// CPU time of every thread of the process now, by thread id.
std::map<pid_t, long long> CpuByThread()
{
    std::map<pid_t, long long> cpu;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return cpu;
    while (dirent* e = ::readdir(d)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
        if (tid <= 0)
            continue;
        const long long ns = ThreadCpuNs(tid);
        if (ns >= 0)
            cpu[tid] = ns;
    }
    ::closedir(d);
    return cpu;
}

// CPU time spent between two snapshots by the threads other than those excluded. A thread
// started meanwhile counts from zero; one that ended meanwhile is lost (the reader lives
// through the whole run).
long long CpuSpentExcept(const std::map<pid_t, long long>& before, const std::map<pid_t, long long>& after,
                         pid_t excludedA, pid_t excludedB, int* threads = nullptr)
{
    long long sum = 0;
    int n = 0;
    for (const auto& [tid, ns] : after) {
        if (tid == excludedA || tid == excludedB)
            continue;
        const auto b = before.find(tid);
        sum += ns - (b == before.end() ? 0 : b->second);
        ++n;
    }
    if (threads)
        *threads = n;
    return sum;
}

// Runs the GUI thread's event loop until done() holds, checking every few milliseconds; false
// after boundMs.
bool RunUntil(const std::function<bool()>& done, int boundMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    QEventLoop loop;
    QTimer poll;
    bool held = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || Clock::now() >= end)
            loop.quit();
    });
    if (!held) {
        poll.start(5);
        loop.exec();
    }
    return held;
}

// What the display shows after text arrives on a display that showed shown, added characters
// counted since its last trim: carriage returns break the line, line feeds are dropped, and
// past the threshold the oldest half-threshold characters go first.
QString ExpectedDisplay(const QString& shownBefore, int added, const std::string& text, int threshold)
{
    std::string shown = shownBefore.toLatin1().toStdString();
    for (char c : text) {
        if (c == '\n')
            continue;
        if (++added > threshold) {
            added = threshold / 2;
            shown.erase(0, std::min<size_t>(static_cast<size_t>(threshold / 2), shown.size()));
        }
        shown += c == '\r' ? '\n' : c;
    }
    return QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
}

// The document's last character (its text, without what is still pending) is c.
bool DisplayEndsWith(const QPlainTextEdit* display, char c)
{
    const QTextDocument* doc = display->document();
    const int n = doc->characterCount();  // counts the final paragraph separator
    return n >= 2 && doc->characterAt(n - 2) == QLatin1Char(c);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BM_ReaderSide(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    const bool capture = state.range(1) != 0;
    // '!' to 'z', a carriage return every 64 characters; the last character of an iteration is
    // one of "{|}~", found nowhere else and different from the previous iteration's.
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i)
        text[i] = i % 64 == 63 ? '\r' : static_cast<char>('!' + i % 90);
    static constexpr char kMarkers[] = "{|}~";

    QTemporaryDir config, captures;
    CPty pty;
    if (!config.isValid() || !captures.isValid() || !pty.Ok()) {
        state.SkipWithError("no temporary folder or pseudo-terminal");
        return;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    {
        QFile ini(QDir(config.path()).filePath(QStringLiteral("Corvane.ini")));
        if (!ini.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write Corvane.ini");
            return;
        }
        ini.write("[SerialPortSettings]\r\nBaudRate=115200\r\nPort=0\r\nDevice=");
        ini.write(pty.SlavePath().c_str());
        ini.write("\r\nAutoReconnect=0\r\n");
    }

    auto terminal = std::make_unique<CBenchTerminal>();
    terminal->Connect();
    // The link opens, the window asks who is there, and the question times out unanswered.
    const bool ready = RunUntil([&] {
        pty.Drain();
        return terminal->LinkOpen() && pty.Sent().find("GetHD\r\n") != std::string::npos
            && !terminal->CommandRunning();
    }, kSetupBoundMs);
    if (!ready) {
        state.SkipWithError(terminal->LinkOpen() ? "the identification did not end" : "the link did not open");
        return;
    }

    const pid_t gui = ::gettid();
    long long readerNs = 0, guiNs = 0;
    double wallSeconds = 0;
    int threads = 0;
    int iteration = 0;
    for (auto _ : state) {
        const char marker = kMarkers[iteration % 4];
        text.back() = marker;
        const QString expected = ExpectedDisplay(terminal->DisplayText(), terminal->DisplayAddedCount(), text,
                                                 terminal->DisplayTrimThreshold());
        const QString capturePath = captures.filePath(QStringLiteral("run%1.cap").arg(iteration));
        if (capture && !terminal->StartCapture(capturePath)) {
            state.SkipWithError("the capture did not start");
            break;
        }

        std::atomic<pid_t> writerTid{0};
        std::atomic<long long> firstWriteNs{0};
        std::atomic<bool> written{false};
        std::latch go(1);
        std::thread writer([&] {
            writerTid = ::gettid();
            go.wait();
            firstWriteNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            written = pty.Write(text);
        });
        while (writerTid.load() == 0)
            std::this_thread::yield();

        // Until the display's document ends with this iteration's marker.
        QEventLoop loop;
        bool shown = false;
        Clock::time_point lastShown;
        QObject::connect(terminal->Display(), &QPlainTextEdit::textChanged, &loop, [&] {
            if (!shown && DisplayEndsWith(terminal->Display(), marker)) {
                lastShown = Clock::now();
                shown = true;
                loop.quit();
            }
        });
        QTimer::singleShot(kDisplayBoundMs, &loop, [&] { loop.quit(); });

        const auto cpuBefore = CpuByThread();
        go.count_down();
        loop.exec();
        const auto cpuAfter = CpuByThread();
        writer.join();

        const long long spentReader = CpuSpentExcept(cpuBefore, cpuAfter, gui, writerTid.load(), &threads);
        const long long spentGui = cpuAfter.at(gui) - cpuBefore.at(gui);
        const double seconds = shown ? std::chrono::duration<double>(lastShown.time_since_epoch()).count() - firstWriteNs.load() / 1e9
                                     : 0;
        state.SetIterationTime(seconds);

        // The iteration's time is the span above; the checks take none of it.
        if (capture)
            terminal->EndCapture();
        const bool intact = shown && terminal->DisplayText() == expected;
        const bool captured = !capture || ReadFile(capturePath) == QByteArray::fromStdString(text);
        if (!written || !shown) {
            state.SkipWithError(written ? "the last character did not reach the display" : "the pseudo-terminal failed");
            break;
        }
        if (!intact) {
            state.SkipWithError("the display does not show what was sent");
            break;
        }
        if (!captured) {
            state.SkipWithError("the capture file does not hold what was sent");
            break;
        }
        readerNs += spentReader;
        guiNs += spentGui;
        wallSeconds += seconds;
        ++iteration;
    }
    terminal.reset();
    qunsetenv("XDG_CONFIG_HOME");
    if (iteration == 0)
        return;
    const double bytes = static_cast<double>(count) * iteration;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["reader_ns_per_byte"] = static_cast<double>(readerNs) / bytes;
    state.counters["gui_ns_per_byte"] = static_cast<double>(guiNs) / bytes;
    state.counters["chars_per_s"] = bytes / wallSeconds;
    state.counters["reader_threads"] = threads;
}
// A megabyte a run, three runs on one connection; with and without a capture.
BENCHMARK(BM_ReaderSide)
    ->ArgNames({"bytes", "capture"})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
