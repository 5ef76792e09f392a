// Upload throughput against the simulator paced at 115200 baud (11,520 bytes a second on an
// 8N1 line), binary form, default block size: the whole upload, from GetSD to the closed file,
// through the worker, command processor, parser and serial link that Corvane uses.
// Counters: payload bytes a second, and that rate as a fraction of the line rate.
#include "support/Diagnostics.h"
#include "terminal/session/TerminalSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long kBaud = 115200;
// Each byte costs ten bits on the line: a start bit, eight data bits and a stop bit.
constexpr double kLineBytesPerSecond = kBaud / 10.0;

// qmx64-sim next to this program, paced; its pseudo-terminal path from its first line.
class Simulator {
public:
    // Blocks until the child has printed its first line. A failure isn't reported directly: Path()
    // stays empty, and the caller tests for that.
    explicit Simulator(long memoryBytes)
    {
        const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/qmx64-sim";
        const std::string baud = std::to_string(kBaud), size = std::to_string(memoryBytes);
        int in[2], out[2];
        // Close-on-exec keeps the child from inheriting the write end of its own input pipe. With
        // that copy open it would never see end of file, and the destructor's waitpid would hang.
        // The dup2 copies on descriptors 0 and 1 do survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(bin.c_str(), bin.c_str(), "--baud", baud.c_str(), "--memory-size", size.c_str(),
                    "--exit-on-stdin-eof", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        char c;
        pollfd p{out[0], POLLIN, 0};
        // The ten-second limit applies to each byte, not to the whole line. If the exec fails, the
        // child's exit closes the last write end, so read returns 0 and the path stays empty.
        while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            m_path += c;
        ::close(out[0]);
    }
    // The input must be closed before the wait, because end of file on it is what makes the
    // simulator exit.
    ~Simulator()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    const std::string& Path() const { return m_path; }

private:
    // Stays -1 if the pipes or the fork fail, and the destructor then has no child to wait for.
    int m_pid = -1;
    int m_stdin = -1;
    std::string m_path;
};

void BM_UploadAt115200(benchmark::State& state)
{
    const long memoryBytes = state.range(0);
    QTemporaryDir dir;
    const QByteArray out = dir.filePath("bench.XML").toLocal8Bit();
    double seconds = 0;
    long payload = 0;
    for (auto _ : state) {
        Simulator sim(memoryBytes);
        if (sim.Path().empty()) {
            state.SkipWithError("qmx64-sim did not start");
            return;
        }
        CUploadParameters parameters;
        CTerminalSession terminal;
        terminal.SetIdentifyOnOpen(false);
        terminal.SetAutoReconnect(false);
        terminal.SetUploadParameters(&parameters);
        terminal.Start();
        terminal.SetUploadOptions([&](CUploadParameters& p, int stored) {
            p.m_nFormat = CUploadParameters::FORMAT_BINARY;
            p.m_nFirstByte = 0;
            // The range is inclusive: 300000 stored bytes give 0 to 299999.
            p.m_nLastByte = stored - 1;
            p.SetFile(out.constData(), "bench.XML");
            return true;
        });
        CUploadThread worker(&parameters, &terminal.Processor()->Request(), &terminal, nullptr);
        // -1 until a signal arrives, then 1 for opened or 0 for closed. Both handlers are
        // connected before Connect() so that an early signal isn't missed.
        int linkState = -1;
        QObject::connect(&terminal, &CTerminalSession::linkOpened, [&] { linkState = 1; });
        QObject::connect(&terminal, &CTerminalSession::linkClosed, [&] { linkState = 0; });
        terminal.SetPort(0, static_cast<int>(kBaud), QString::fromStdString(sim.Path()));
        terminal.Connect();
        QEventLoop loop;
        QTimer poll;
        bool started = false;
        auto begin = std::chrono::steady_clock::now();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!started) {
                if (linkState == 1) {
                    // The clock restarts here, so opening the link isn't timed. If StartThread
                    // returns 0, the next tick tries again with a new start time.
                    begin = std::chrono::steady_clock::now();
                    started = worker.StartThread() != 0;
                } else if (linkState == 0) {
                    loop.quit();
                }
            } else if (!worker.IsRunning()) {
                loop.quit();
            }
        });
        // The end is noticed up to about 5 ms late, which is negligible beside the 26 s that
        // 300000 bytes need at 11,520 a second.
        poll.start(5);
        loop.exec();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(s);
        if (!worker.AllUploaded()) {
            state.SkipWithError("the upload did not complete");
            return;
        }
        seconds += s;
        payload += worker.BytesUploaded();
    }
    const double rate = payload / seconds;
    state.counters["payload_Bps"] = rate;
    // For example, 300000 bytes in 30 s give 10000 a second, a fraction of about 0.87.
    state.counters["line_fraction"] = rate / kLineBytesPerSecond;
}
BENCHMARK(BM_UploadAt115200)->Arg(300000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as they use applicationDirPath() and an event loop.
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
