/*
 * Plays the instrument's end of a serial line, either over a pseudo-terminal the test drives
 * itself or through a child simulator whose first output line names the path to open. Bytes the
 * link delivers on its reader thread are gathered under a mutex and awaited through a condition
 * variable, while status messages are awaited by running the event loop.
 */
#include "SerialTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <stdexcept>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slavePath = ptsname(m_master);
    // Non-blocking, so that Write and Read get EAGAIN and wait in poll, with a bound, instead of
    // hanging in the call.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

CPtyPair::~CPtyPair() { CloseMaster(); }

void CPtyPair::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second call do nothing, such as the destructor's after a test closed the master
    // itself; otherwise a descriptor number reused meanwhile would be closed.
    m_master = -1;
}

void CPtyPair::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, kBoundMs);
        } else {
            return;
        }
    }
}

std::string CPtyPair::Read(size_t n, int boundMs)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (got.size() < n) {
        // What is left of the one deadline: bytes that trickle in do not extend the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[4096];
        // Takes no more than is still missing. With n = 5000 and 4096 bytes in hand, this asks for
        // 904; later bytes stay for the next call.
        ssize_t r = ::read(m_master, buf, std::min(sizeof buf, n - got.size()));
        if (r > 0)
            got.append(buf, static_cast<size_t>(r));
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

void CTestOwner::OnReceived(const char* data, std::size_t n)
{
    size_t count;
    {
        std::lock_guard lock(m_mutex);
        m_received.append(data, n);
        ++m_nReads;
        // The count is taken under the lock but the hook runs outside it, so a hook may call
        // Received() or Reads() without deadlocking.
        count = m_received.size();
    }
    m_cv.notify_all();
    if (m_hook)
        m_hook(count);
}

size_t CTestOwner::Reads() const
{
    std::lock_guard lock(m_mutex);
    return m_nReads;
}

std::string CTestOwner::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool CTestOwner::WaitReceived(const std::function<bool(const std::string&)>& pred, int boundMs)
{
    std::unique_lock lock(m_mutex);
    auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(boundMs);
    return m_cv.wait_until(lock, deadline, [&] { return pred(m_received); });  // see WaitOn
}

bool CTestOwner::WaitStatusCount(size_t n, int boundMs)
{
    // qWaitFor processes events while it waits, which lets WindowProc fill statuses; call it on
    // the GUI thread.
    return QTest::qWaitFor([&] { return receiver.statuses.size() >= n; }, boundMs);
}

CSimulator::CSimulator(const QStringList& args)
{
    const std::string bin = qEnvironmentVariable("QM_BIN_DIR").toStdString() + "/qmx64-sim";
    std::vector<std::string> argStrings{bin};
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    // Lets Stop end the child just by closing m_stdin.
    argStrings.push_back("--exit-on-stdin-eof");
    // These pointers lead into argStrings, which must not change from here on. All is built before
    // the fork, so the child only has to call dup2 and execv.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes the pipes' original ends at exec, while the dup2 copies stay open.
    // Otherwise the child would hold the write end of its own input and never see it end.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (m_pid < 0)
        return;

    // The first line is the path.
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{m_stdout, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return;
        char buf[256];
        ssize_t n = ::read(m_stdout, buf, sizeof buf);
        // Also reached when execv failed and the child left with 127: m_path stays empty, so
        // Started() is false.
        if (n <= 0)
            return;
        line.append(buf, static_cast<size_t>(n));
    }
    m_path = QString::fromStdString(line.substr(0, line.find('\n')));
}

CSimulator::~CSimulator()
{
    // Stop sets m_pid to -1 once the child is collected, even after a bad exit status, so the
    // second test of m_pid leaves only a child not yet collected.
    if (m_pid > 0 && !Stop() && m_pid > 0) {  // still running after the bound
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
}

bool CSimulator::Stop(bool bySignal)
{
    if (m_pid <= 0)
        return false;
    if (bySignal)
        ::kill(m_pid, SIGTERM);
    if (m_stdin >= 0)
        ::close(m_stdin);
    m_stdin = -1;
    // Its output closes when it exits; wait for that, bounded, then collect it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{m_stdout, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buf[256];
        // The output is thrown away, but it has to be read: a full pipe would block the child and
        // keep it from exiting.
        if (::read(m_stdout, buf, sizeof buf) <= 0)
            break;
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // Death by a signal is no normal exit, so after SIGTERM this is true only if the child handles
    // the signal and exits with 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Quoted(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so every backslash in the result starts an escape: a
        // carriage return becomes \x0D and a backslash \x5C.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}
