// corvane-upload: uploads the instrument's memory into an upload file without the window,
// with the same worker, parser, command processor and serial link as Corvane.
//
//   corvane-upload --device PATH [--baud N] [--format binary|text]
//                  [--all | --first N --count N] [--block-size N] OUT
//
// Exit 0 when every requested byte was uploaded, 1 when the upload ended early, 2 for bad
// usage or a device that cannot be opened.
#include "common/Version.h"
#include "support/Diagnostics.h"
#include "terminal/serial/SerialDevice.h"
#include "terminal/session/TerminalSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Written by OnSignal and polled by the timer in main. It is not reset, so a second signal changes
// nothing. volatile sig_atomic_t is the type a handler may portably store to.
volatile std::sig_atomic_t g_signalled = 0;

void OnSignal(int)
{
    // The abort itself runs from the event loop within 50 ms: it stops the worker and tells
    // the instrument to stop streaming, in that order on the line.
    g_signalled = 1;
}

// The caller picks the stream and the exit status: main sends the text to standard output with 0
// for --help, and to standard error with 2 when Parse fails.
void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: corvane-upload --device PATH [OPTION]... OUT\n"
                 "  or:  corvane-upload --version | --help\n"
                 "Uploads the memory of a QMX 64 instrument into an upload file.\n"
                 "\n"
                 "The memory of the QMX 64 on PATH goes into the upload file OUT, which is replaced,\n"
                 "block by block with checked byte counts and checksums, as Corvane's Upload does.\n"
                 "Progress goes to standard error when it is a terminal; SIGINT and SIGTERM abort\n"
                 "(the file is closed well-formed). Errors go to standard error.\n"
                 "\n"
                 "Options:\n"
                 "  --device PATH       the serial device (a pseudo-terminal of qmx64-sim works too)\n"
                 "  --baud N            line rate, default 115200\n"
                 "  --format F          binary (default) or text\n"
                 "  --all               every byte stored (default)\n"
                 "  --first N           with --count: COUNT bytes from byte number FIRST (from 0)\n"
                 "  --count N           the number of bytes from --first\n"
                 "  --block-size N      bytes per uploadData command, default 100000\n"
                 "  --help              print this help and exit\n"
                 "  --version           print the version and exit\n"
                 "\n"
                 "Exit status:\n"
                 "  0  every requested byte was uploaded\n"
                 "  1  the upload ended early (aborted, failed, nothing stored)\n"
                 "  2  bad usage, or a device that cannot be opened\n");
}

struct Options {
    std::string device;
    long baud = 115200;
    int format = CUploadParameters::FORMAT_BINARY;
    bool all = true;
    // -1 means not given. Number accepts nothing below 0 for first or 1 for count, so a typed
    // value cannot be mistaken for it.
    long first = -1, count = -1;
    long blockSize = CUploadParameters::kDefaultBlockSize;
    std::string out;
};

// Accepts text that is a decimal number from min to 0x7FFFFFFF and leaves out untouched on
// failure. That upper limit lets main cast the values to int without loss. "12x" fails because
// *end is 'x'. Empty text needs its own test, since strtol then stops at the terminator just as it
// does after a good number. errno is cleared first because an overflow shows only there.
bool Number(const char* text, long& out, long min)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < min || v > 0x7FFFFFFF)
        return false;
    out = v;
    return true;
}

bool Parse(int argc, char** argv, Options& o)
{
    bool allGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value skips its own branch and reaches the test for a leading
        // dash below. A command line ending in "--baud" is therefore rejected, not taken as an
        // output file.
        const bool hasValue = i + 1 < argc;
        if (a == "--device" && hasValue) {
            o.device = argv[++i];
        } else if (a == "--baud" && hasValue) {
            if (!Number(argv[++i], o.baud, 1))
                return false;
        } else if (a == "--format" && hasValue) {
            const std::string f = argv[++i];
            if (f == "binary")
                o.format = CUploadParameters::FORMAT_BINARY;
            else if (f == "text")
                o.format = CUploadParameters::FORMAT_TEXT;
            else
                return false;
        } else if (a == "--all") {
            allGiven = true;
        } else if (a == "--first" && hasValue) {
            if (!Number(argv[++i], o.first, 0))
                return false;
        } else if (a == "--count" && hasValue) {
            if (!Number(argv[++i], o.count, 1))
                return false;
        } else if (a == "--block-size" && hasValue) {
            if (!Number(argv[++i], o.blockSize, CUploadThread::kMinimumBlockSize))
                return false;
        } else if (!a.empty() && a[0] == '-') {
            // Any other word with a leading dash fails, so an output file named that way has to be
            // given with a path, as in "./-x".
            return false;
        } else if (o.out.empty()) {
            o.out = a;
        } else {
            return false;
        }
    }
    // Either option asks for a range, and then both are required and --all is refused. The last
    // byte must fit an int too: first 2147483647 with count 1 passes, with count 2 it fails. The
    // sum is reached only when both values are present.
    const bool range = o.first >= 0 || o.count >= 0;
    if (range && (allGiven || o.first < 0 || o.count < 0 || o.first + o.count - 1 > 0x7FFFFFFF))
        return false;
    o.all = !range;
    return !o.device.empty() && !o.out.empty() && o.out.size() < CUploadParameters::kMaxPath;
}

// Log lines of level 0 to standard error. The log writes to a path, so it gets a pipe that a
// thread copies on: reopening standard error itself fails for a user who does not own it.
class CLogToStderr {
public:
    CLogToStderr()
    {
        // When no pipe can be made, the descriptors stay -1 and no thread starts, so the upload
        // runs without this log and the destructor skips what was not set up.
        if (::pipe2(m_fds, O_CLOEXEC) != 0)
            return;
        // Opening this name gives another write end of the same pipe. m_fds[1] stays open until
        // the destructor, so the copier blocks while the log is quiet instead of reading an end of
        // file.
        const std::string path = "/proc/self/fd/" + std::to_string(m_fds[1]);
        QMUtility::CDiagnostics::Initialize(path.c_str(), 0, 0);
        m_copier = std::thread([fd = m_fds[0]] {
            char buf[512];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                // The handlers in main are installed without SA_RESTART, so a signal delivered to
                // this thread can interrupt the read. That must not end the copying.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                if (::write(STDERR_FILENO, buf, static_cast<size_t>(n)) < 0)
                    break;
            }
        });
    }
    // The order matters. read returns 0 only when no write end is left, so the log is shut down
    // and m_fds[1] closed before the join, which would otherwise wait forever. The read end is
    // closed last, so the thread cannot be using it then.
    ~CLogToStderr()
    {
        QMUtility::CDiagnostics::Cleanup();
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        if (m_copier.joinable())
            m_copier.join();
        if (m_fds[0] >= 0)
            ::close(m_fds[0]);
    }

private:
    int m_fds[2] = {-1, -1};
    std::thread m_copier;
};

class CStderrProgress : public IUploadStatus {
public:
    CStderrProgress() : m_bTerminal(::isatty(STDERR_FILENO) == 1) {}
    // Only pane 0 is shown, and only on a terminal. Text containing "completed" is redrawn over
    // the same line with a carriage return. An empty text ends that line with one newline, so a
    // later error message starts on a line of its own.
    void SetStatusText(int pane, const std::string& text) override
    {
        if (!m_bTerminal || pane != 0)
            return;
        if (text.find("completed") != std::string::npos) {
            std::fprintf(stderr, "\r%s", text.c_str());
            m_bShown = true;
        } else if (text.empty() && m_bShown) {
            std::fputc('\n', stderr);
            m_bShown = false;
        }
        std::fflush(stderr);
    }
    void StartBusy() override {}
    void StopBusy() override {}

private:
    bool m_bTerminal;
    bool m_bShown = false;  // worker thread only
};

} // namespace

int main(int argc, char** argv)
{
    // This pass comes before Parse, so --help and --version work even when the rest of the command
    // line is wrong.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QmPrintVersion("corvane-upload");
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        }
    }
    Options o;
    if (!Parse(argc, argv, o)) {
        Usage(stderr);
        return 2;
    }
    // The device must open here and now, exactly as the link opens it again on its own thread
    // (exclusive use included: a port Corvane holds is busy even for root).
    {
        // The inner block destroys the probe before the session opens the same device.
        CSerialDevice probe;
        if (const int error = probe.Open(o.device)) {
            std::fprintf(stderr, "corvane-upload: cannot open %s: %s\n", o.device.c_str(),
                         CSerialDevice::Reason(error).c_str());
            return 2;
        }
    }

    QCoreApplication app(argc, argv);
    // Declared before the session, so it is destroyed after it and the copier is still running
    // while the session is torn down.
    CLogToStderr log;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A parent may have left them blocked; the abort must still reach the handler.
    sigset_t abortSignals;
    sigemptyset(&abortSignals);
    sigaddset(&abortSignals, SIGINT);
    sigaddset(&abortSignals, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &abortSignals, nullptr);

    CUploadParameters& parameters = UploadParameters();
    parameters.Initialize();
    CTerminalSession terminal;
    // The upload alone goes out: no identification, and a device that goes away ends it.
    terminal.SetIdentifyOnOpen(false);
    terminal.SetAutoReconnect(false);
    terminal.SetUploadParameters(&parameters);
    const std::string fileName = QFileInfo(QString::fromLocal8Bit(o.out.c_str())).fileName().toLocal8Bit().toStdString();
    // The byte range is inclusive at both ends. With 5000 bytes stored, --all gives 0 to 4999;
    // --first 100 --count 50 gives 100 to 149 whatever is stored.
    terminal.SetUploadOptions([&](CUploadParameters& p, int stored) {
        p.m_nFormat = o.format;
        p.m_nBlockSize = static_cast<int>(o.blockSize);
        p.m_nFirstByte = o.all ? 0 : static_cast<int>(o.first);
        p.m_nLastByte = o.all ? stored - 1 : static_cast<int>(o.first + o.count - 1);
        p.SetFile(o.out.c_str(), fileName.c_str());
        return true;
    });
    CStderrProgress progress;
    CUploadThread* worker = nullptr;  // the session's, once started
    // Ownership goes to the session; worker is a plain pointer kept so that the poll can ask for
    // the result.
    terminal.SetUploadFactory([&]() -> std::unique_ptr<QMSockets::CThreadBase> {
        auto made = std::make_unique<CUploadThread>(&parameters, &terminal.Processor()->Request(), &terminal, &progress);
        worker = made.get();
        return made;
    });
    int linkState = -1;  // 1 open, 0 ended (or never opened), -1 still opening
    QObject::connect(&terminal, &CTerminalSession::linkOpened, [&] { linkState = 1; });
    QObject::connect(&terminal, &CTerminalSession::linkClosed, [&] { linkState = 0; });
    if (terminal.Start())
        terminal.SetPort(0, static_cast<int>(o.baud), QString::fromStdString(o.device));
    if (!terminal.Connect()) {
        std::fprintf(stderr, "corvane-upload: cannot start the serial link\n");
        return 2;
    }

    // Failure is the default: an abort, a failed start or a partial upload leaves it at 1. Only a
    // complete upload sets 0, and a link that closes before the start sets 2.
    int result = 1;
    bool started = false, aborted = false;
    QTimer poll;
    // Runs in two phases. Until the upload has started it waits for linkState, and afterwards for
    // the upload thread to end. The loop is left only through quit in here.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // g_signalled stays set, so aborted keeps Abort to a single call. Polling then goes on
        // until the thread has ended, and the result is read as usual. A signal before the start
        // has no upload to abort and simply quits below.
        if (g_signalled && !aborted && started) {
            aborted = true;
            terminal.Abort();
        }
        if (!started) {
            // Tested before the signal, so a link that failed is reported with status 2 even if
            // the user has also interrupted.
            if (linkState == 0) {
                std::fprintf(stderr, "corvane-upload: cannot open %s\n", o.device.c_str());
                result = 2;
                app.quit();
            } else if (g_signalled) {
                app.quit();
            } else if (linkState == 1) {
                started = terminal.StartUpload();
                if (!started) {
                    // Cleared so that the wait after the event loop does not use a dangling
                    // pointer.
                    worker = nullptr;  // the session did not keep it
                    std::fprintf(stderr, "corvane-upload: cannot start the upload: %s\n", std::strerror(errno));
                    app.quit();
                }
            }
            return;
        }
        // The worker's totals are read only once its thread has stopped, so they are final.
        if (!terminal.UploadThreadRunning()) {
            if (worker->AllUploaded()) {
                result = 0;
            } else if (!worker->FileCreated()) {
                std::fprintf(stderr, "corvane-upload: nothing uploaded (no data stored, or no status reply)\n");
            } else {
                std::fprintf(stderr, "corvane-upload: the upload ended early: %d of %d bytes in %s\n",
                             worker->BytesUploaded(), worker->BytesRequested(), o.out.c_str());
            }
            app.quit();
        }
    });
    poll.start(50);
    app.exec();
    // The worker holds the address of progress, and the session's callbacks refer to locals here.
    // Those declared after terminal are destroyed before it, so the worker is waited for and the
    // session shut down while they still exist.
    if (worker)
        worker->WaitForEnd(-1);
    terminal.Shutdown();
    return result;
}
