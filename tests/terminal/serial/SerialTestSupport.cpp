/*
 * Gives the serial tests a line to talk over, a receiver that records what arrives and a simulated
 * instrument in a child process. A test opens the slave path of the pseudo-terminal as its port
 * and plays the instrument through the master, or uses the path that the simulator prints.
 * Received bytes are shared between threads under one mutex, and a condition variable wakes the
 * waiting test. Waits take a time limit, so a silent peer makes a test fail instead of hang.
 */
#include "SerialTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slavePath = ptsname(m_master);
    // Non-blocking, so that Write and Read do their waiting in poll, which takes a time limit.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

CPtyPair::~CPtyPair() { CloseMaster(); }

void CPtyPair::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Marks the master as closed, so the destructor does nothing after a test has hung up the line
    // itself.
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

// May return fewer than n bytes, when time runs out or the line fails. The deadline is fixed at
// the start, so bytes trickling in do not extend it. For n = 5000 the first read takes at most
// 4096 bytes and later ones only the rest, leaving anything beyond n for the next call.
std::string CPtyPair::Read(size_t n, int boundMs)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (got.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[4096];
        ssize_t r = ::read(m_master, buf, std::min(sizeof buf, n - got.size()));
        if (r > 0)
            got.append(buf, static_cast<size_t>(r));
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

void CTestOwner::OnReceivedChar(char c)
{
    size_t count;
    {
        std::lock_guard lock(m_mutex);
        m_received += c;
        count = m_received.size();
    }
    // Waiters are notified and the hook runs after the lock is released, so the hook may call
    // Received(), which takes the same mutex.
    m_cv.notify_all();
    if (m_hook)
        m_hook(count);
}

std::string CTestOwner::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool CTestOwner::WaitReceived(const std::function<bool(const std::string&)>& pred, int boundMs)
{
    // The predicate runs with the mutex held and must judge by its argument alone: calling
    // Received() from it would deadlock. It is tested before the first wait, so bytes that came
    // earlier count.
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return pred(m_received); });
}

bool CTestOwner::WaitStatusCount(size_t n, int boundMs)
{
    // qWaitFor processes events while it waits, which lets statuses posted to the receiver arrive.
    return QTest::qWaitFor([&] { return receiver.statuses.size() >= n; }, boundMs);
}

CSimulator::CSimulator(const QStringList& args)
{
    const QString bin = qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/qmx64-sim");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(bin, QStringList(args) << QStringLiteral("--exit-on-stdin-eof"));
    if (!m_process.waitForStarted(kBoundMs))
        return;
    // Output may come in pieces, so this waits for a whole line: the first one is the path of the
    // simulator's port.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kBoundMs))
            return;
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

CSimulator::~CSimulator()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        // Closing its input asks the simulator to exit, as --exit-on-stdin-eof arranges. It is
        // killed only if that takes too long, and the last wait collects the ended process.
        if (!m_process.waitForFinished(kBoundMs))
            m_process.kill();
        m_process.waitForFinished(kBoundMs);
    }
}

bool CSimulator::Stop(bool bySignal)
{
    if (bySignal)
        m_process.terminate();
    else
        m_process.closeWriteChannel();
    // A process ended by the signal itself counts as a crash exit, so with bySignal this holds
    // only if the simulator catches it and exits with 0.
    return m_process.waitForFinished(kBoundMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

std::string Quoted(const std::string& bytes)
{
    std::string out;
    // Unsigned, so that byte B0 prints as \xB0 and is not sign-extended. The backslash is escaped
    // too, as \x5C, which keeps the result unambiguous.
    for (unsigned char c : bytes) {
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
