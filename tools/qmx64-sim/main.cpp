// qmx64-sim: a QMX 64 instrument console on a pseudo-terminal, for trying, demonstrating and
// testing the terminal without an instrument.
//
//   qmx64-sim [--link PATH] [--baud N] [--silent] [--hd-malformed | --hd-nested]
//             [--device-type S] [--hd-version S] [--serial S] [--firmware S] [--exit-on-stdin-eof]
//             [--log FILE] [--sent FILE] [--received FILE]
//   qmx64-sim --version | --help
//
// The first line on standard output is the pseudo-terminal's path. Typed characters are echoed;
// a complete line "GetHD" is answered with a HardwareData element, the commands of the bundled
// command file as the instrument answers them (Commands.h, --help lists them). Escape throws
// the input line away.
// --log FILE appends every complete line received, one a line and escaped as the tools print
// bytes, flushed at once: a record of what the instrument got.
// --sent FILE appends every byte written to the line, unchanged, flushed at once: a record of
// what the instrument sent (a capture is checked against it).
// --received FILE appends every byte read from the line, unchanged (Escapes included, which
// the line record leaves out), flushed at once.
// --baud N paces the output at N/10 bytes a second (0, the default: as fast as it goes).
// SIGTERM and SIGINT end it cleanly; so does the end of standard input with
// --exit-on-stdin-eof. "--version S" is the older spelling of "--hd-version S": --version
// prints the program's version only when no identity value follows it.
// The upload protocol (GetSD, GetCD, SetUploadType, uploadData) and its memory and fault
// options live in Upload.cpp; --help lists them.
#include "common/EscapedBytes.h"
#include "common/Version.h"
#include "Commands.h"
#include "Upload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string link;
    std::string log;
    std::string sent;
    std::string received;
    long baud = 0;
    bool silent = false;
    bool hdMalformed = false;
    bool hdNested = false;
    bool exitOnStdinEof = false;
    std::string deviceType = "QMX 64";
    std::string version = "2";
    std::string serial = "640123";
    std::string firmware = "3.12";
};

CUploadInstrument g_upload;  // the upload protocol (Upload.cpp)
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

int Usage(std::FILE* out = stderr)
{
    std::fprintf(out,
                 "Usage: qmx64-sim [OPTION]...\n"
                 "  or:  qmx64-sim --version | --help\n"
                 "Simulates a QMX 64 instrument on a pseudo-terminal.\n"
                 "\n"
                 "The pseudo-terminal's path is the first line of output; a terminal opens it as the\n"
                 "instrument's serial device. SIGTERM and SIGINT end the simulator.\n"
                 "\n"
                 "Options:\n"
                 "  --link PATH           also make PATH a symbolic link to the pseudo-terminal\n"
                 "  --baud N              pace the output at N/10 bytes a second (default: unpaced)\n"
                 "  --device-type S       the device type GetHD reports (default \"QMX 64\")\n"
                 "  --hd-version S        the hardware version (default \"2\")\n"
                 "  --serial S            the serial number (default \"640123\")\n"
                 "  --firmware S          the firmware version (default \"3.12\")\n"
                 "  --silent              only echo, never answer\n"
                 "  --hd-malformed        answer GetHD with mismatched XML end tags\n"
                 "  --hd-nested           answer GetHD with HardwareData inside a Reply element\n"
                 "  --exit-on-stdin-eof   end when standard input ends\n"
                 "  --log FILE            append every complete line received to FILE, one a line,\n"
                 "                        escaped as corvane-replay prints bytes\n"
                 "  --sent FILE           append every byte sent to FILE, unchanged\n"
                 "  --received FILE       append every byte received to FILE, unchanged\n");
    std::fputs(CUploadInstrument::Usage(), out);
    std::fputs("  --help                print this help and exit\n"
               "  --version             print the version and exit\n",
               out);
    return out == stdout ? 0 : 2;
}

// What the command line asks for besides running the simulator.
enum class Request { Run, Version, Help, Wrong };

Request ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help") {
            return Request::Help;
        } else if (a == "--version" && (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)) {
            return Request::Version;
        } else if (a == "--link") {
            if (!value(o.link))
                return Request::Wrong;
        } else if (a == "--log") {
            if (!value(o.log) || o.log.empty())
                return Request::Wrong;
        } else if (a == "--sent") {
            if (!value(o.sent) || o.sent.empty())
                return Request::Wrong;
        } else if (a == "--received") {
            if (!value(o.received) || o.received.empty())
                return Request::Wrong;
        } else if (a == "--baud") {
            if (!value(v))
                return Request::Wrong;
            char* end = nullptr;
            o.baud = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || o.baud < 0)
                return Request::Wrong;
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--hd-malformed") {
            o.hdMalformed = true;
        } else if (a == "--hd-nested") {
            o.hdNested = true;
        } else if (a == "--exit-on-stdin-eof") {
            o.exitOnStdinEof = true;
        } else if (a == "--device-type") {
            if (!value(o.deviceType))
                return Request::Wrong;
        } else if (a == "--hd-version" || a == "--version") {
            if (!value(o.version))
                return Request::Wrong;
        } else if (a == "--serial") {
            if (!value(o.serial))
                return Request::Wrong;
        } else if (a == "--firmware") {
            if (!value(o.firmware))
                return Request::Wrong;
        } else {
            bool ok = true;
            if (!g_upload.ParseOption(argc, argv, i, ok) || !ok)
                return Request::Wrong;
        }
    }
    return Request::Run;
}

std::string Escaped(const std::string& s) { return XmlText(s); }

std::string HardwareData(const Options& o)
{
    std::string closeFirmware = o.hdMalformed ? "</Firmware>" : "</FirmwareVersion>";
    std::string hd = "<HardwareData DeviceType=\"" + Escaped(o.deviceType) + "\" SerialNumber=\"" +
                     Escaped(o.serial) + "\" Version=\"" + Escaped(o.version) + "\"><FirmwareVersion>" +
                     Escaped(o.firmware) + closeFirmware + "</HardwareData>";
    if (o.hdNested)
        hd = "<Reply>" + hd + "</Reply>";
    return hd + "\r\n";
}

// The instrument's console: what it sends back for one received byte.
class Console {
public:
    explicit Console(const Options& o) : m_options(o) {}
    ~Console()
    {
        if (m_log)
            std::fclose(m_log);
    }

    bool OpenLog()
    {
        if (m_options.log.empty())
            return true;
        m_log = std::fopen(m_options.log.c_str(), "a");
        if (!m_log)
            std::fprintf(stderr, "qmx64-sim: cannot open %s: %s\n", m_options.log.c_str(), std::strerror(errno));
        return m_log != nullptr;
    }

    std::string OnByte(char c)
    {
        if (c == '\x1b') {  // Escape: start the line afresh
            m_line.clear();
            m_raw.clear();
            m_commands.Cancel();
            g_upload.OnEscape();
            return {};
        }
        if (g_upload.Stalled())
            return {};
        if (c == '\n') {
            Record();
        } else if (m_raw.size() < kMaxLine) {
            m_raw += c;
        }
        std::string out(1, c);
        if (c == '\n') {
            std::string line;
            line.swap(m_line);
            if (!line.empty() && !m_options.silent && !g_upload.Answer(line, out))
                out += line == "GetHD" ? HardwareData(m_options) : m_commands.Answer(line);
        } else if (c != '\r' && m_line.size() < kMaxLine) {
            m_line += c;
        }
        return out;
    }

private:
    // The received line as it came, without its line end (CR LF or LF).
    void Record()
    {
        std::string line;
        line.swap(m_raw);
        if (!m_log)
            return;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::fprintf(m_log, "%s\n", EscapedBytes(line).c_str());
        std::fflush(m_log);
    }

    static constexpr size_t kMaxLine = 4096;
    const Options& m_options;
    std::string m_line;
    std::string m_raw;
    std::FILE* m_log = nullptr;

public:
    CSimCommands m_commands;
};

// Output queue, paced at baud/10 bytes a second when a rate is given.
class Sender {
public:
    Sender(int fd, long baud) : m_fd(fd), m_baud(baud) {}
    ~Sender()
    {
        if (m_record)
            std::fclose(m_record);
    }

    bool OpenRecord(const std::string& path)
    {
        if (path.empty())
            return true;
        m_record = std::fopen(path.c_str(), "ab");
        if (!m_record)
            std::fprintf(stderr, "qmx64-sim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return m_record != nullptr;
    }

    void Queue(const std::string& s)
    {
        if (m_pending.empty() && m_next < Clock::now())
            m_next = Clock::now();  // an idle line earns no credit
        m_pending += s;
    }
    // Drops the first n bytes still waiting (what was queued before the current input).
    void DropFront(size_t n) { m_pending.erase(0, std::min(n, m_pending.size())); }
    size_t Size() const { return m_pending.size(); }
    bool Pending() const { return !m_pending.empty(); }

    // Writes what is due; returns false on a write error other than a full buffer.
    bool Flush()
    {
        while (!m_pending.empty()) {
            size_t n = m_pending.size();
            if (m_baud > 0) {
                // Every byte whose time has come goes at once: poll wakes in whole
                // milliseconds, far slower than one byte time at 115200 baud.
                Clock::time_point now = Clock::now();
                if (m_next > now)
                    return true;
                const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / m_baud);
                n = std::min(n, static_cast<size_t>((now - m_next) / byteTime) + 1);
            }
            // The record holds a byte before the line does: a reader who has the byte finds it
            // recorded. What the line did not take comes off the record again.
            const long recorded = m_record ? RecordAhead(n) : -1;
            ssize_t w = ::write(m_fd, m_pending.data(), n);
            if (recorded >= 0 && static_cast<size_t>(std::max<ssize_t>(w, 0)) < n)
                RecordTake(recorded + std::max<ssize_t>(w, 0));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN;
            }
            m_pending.erase(0, static_cast<size_t>(w));
            if (m_baud > 0)
                m_next += std::chrono::nanoseconds(10'000'000'000LL / m_baud) * w;
        }
        return true;
    }

    // Appends the next n waiting bytes to the record; the record's length before them.
    long RecordAhead(size_t n)
    {
        std::fseek(m_record, 0, SEEK_END);
        const long before = std::ftell(m_record);
        std::fwrite(m_pending.data(), 1, n, m_record);
        std::fflush(m_record);
        return before;
    }
    // Cuts the record back to length bytes.
    void RecordTake(long length)
    {
        std::fflush(m_record);
        if (::ftruncate(::fileno(m_record), length) != 0)
            std::fprintf(stderr, "qmx64-sim: cannot correct the record of what was sent: %s\n", std::strerror(errno));
        std::fseek(m_record, 0, SEEK_END);
    }

    // How long poll may sleep before the next byte is due; -1 when no pacing wait applies.
    int WaitMs() const
    {
        if (m_pending.empty() || m_baud <= 0)
            return -1;
        auto d = std::chrono::duration_cast<std::chrono::microseconds>(m_next - Clock::now()).count();
        return d <= 0 ? 0 : static_cast<int>((d + 999) / 1000);
    }
    bool WantsWritable() const { return !m_pending.empty() && WaitMs() <= 0; }

private:
    int m_fd;
    long m_baud;
    std::string m_pending;
    Clock::time_point m_next = Clock::now();
    std::FILE* m_record = nullptr;
};

int OpenPty(std::string& path, int& keepSlave)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("qmx64-sim: pseudo-terminal");
        return -1;
    }
    const char* name = ptsname(master);
    if (!name) {
        std::perror("qmx64-sim: ptsname");
        return -1;
    }
    path = name;
    // Holding the other end open keeps the line up while no terminal is connected (otherwise
    // the master side reports a hang-up until someone opens it).
    keepSlave = ::open(name, O_RDWR | O_NOCTTY);
    if (keepSlave < 0) {
        std::perror("qmx64-sim: open slave");
        return -1;
    }
    // Raw from the start, so nothing the console sends is echoed back before a terminal sets
    // the line up.
    termios t{};
    tcgetattr(keepSlave, &t);
    cfmakeraw(&t);
    tcsetattr(keepSlave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case Request::Run: break;
    case Request::Version: QmPrintVersion("qmx64-sim"); return 0;
    case Request::Help:
        Usage(stdout);
        std::printf("\n%s\n"
                    "Exit status:\n"
                    "  0  ended by a signal or the end of standard input\n"
                    "  1  the memory or the pseudo-terminal could not be set up, or writing failed\n"
                    "  2  bad usage\n",
                    CSimCommands::Help());
        return 0;
    case Request::Wrong: return Usage();
    }
    if (!g_upload.Prepare())
        return 1;

    // Signals are only taken inside ppoll, so the loop sees the flag right after.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    std::signal(SIGPIPE, SIG_IGN);

    Console console(options);
    if (!console.OpenLog())
        return 1;
    std::string path;
    int keepSlave = -1;
    int master = OpenPty(path, keepSlave);
    if (master < 0)
        return 1;
    Sender sender(master, options.baud);
    if (!sender.OpenRecord(options.sent))
        return 1;
    std::FILE* received = nullptr;
    if (!options.received.empty() && !(received = std::fopen(options.received.c_str(), "ab"))) {
        std::fprintf(stderr, "qmx64-sim: cannot open %s: %s\n", options.received.c_str(), std::strerror(errno));
        return 1;
    }
    if (!options.link.empty()) {
        ::unlink(options.link.c_str());  // a stale link from an earlier run
        if (::symlink(path.c_str(), options.link.c_str()) != 0) {
            std::fprintf(stderr, "qmx64-sim: cannot link %s: %s\n", options.link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    bool watchStdin = options.exitOnStdinEof;
    int result = 0;
    while (!g_quit) {
        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (sender.WantsWritable() ? POLLOUT : 0)), 0},
                         {STDIN_FILENO, POLLIN, 0}};
        int wait = sender.WaitMs();
        if (int due = console.m_commands.WaitMs(); due >= 0 && (wait < 0 || due < wait))
            wait = due;
        timespec ts{wait / 1000, (wait % 1000) * 1'000'000L};
        int r = ppoll(fds, watchStdin ? 2 : 1, wait >= 0 ? &ts : nullptr, &waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::perror("qmx64-sim: poll");
            result = 1;
            break;
        }
        if (watchStdin && fds[1].revents) {
            char buf[256];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
        if (fds[0].revents & POLLIN) {
            char buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (received && n > 0) {
                std::fwrite(buf, 1, static_cast<size_t>(n), received);
                std::fflush(received);
            }
            // Escape stops a reply in progress; the echo of what was typed with it stays.
            size_t queuedBefore = sender.Size();
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\x1b') {
                    sender.DropFront(queuedBefore);
                    queuedBefore = 0;
                }
                sender.Queue(console.OnByte(buf[i]));
            }
            if (g_upload.Vanished())
                break;
        }
        if (!options.silent)
            sender.Queue(console.m_commands.TakeDue());
        if (!sender.Flush()) {
            std::perror("qmx64-sim: write");
            result = 1;
            break;
        }
    }
    if (!options.link.empty())
        ::unlink(options.link.c_str());
    if (received)
        std::fclose(received);
    ::close(keepSlave);
    ::close(master);
    return result;
}
