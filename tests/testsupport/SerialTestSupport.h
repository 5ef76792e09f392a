// What the tests of the serial link, the session, the upload and the window share: a
// pseudo-terminal whose master side the test plays the instrument on, the simulator as a child
// process, and an owner that records what the link delivers.
#pragma once
#include "common/WinMessage.h"
#include "terminal/serial/SerialLink.h"
#include "UnprivilegedRun.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

constexpr int kBoundMs = 10000;

// Waits on cv until pred holds, at most kBoundMs. A system-clock deadline: ThreadSanitizer does
// not follow the steady-clock wait and would report the predicate's reads as races.
template <class Pred>
bool WaitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred)
{
    return cv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(kBoundMs), pred);
}

// A pseudo-terminal pair: the link opens SlavePath(), the test reads and writes the master.
class CPtyPair {
public:
    CPtyPair();
    ~CPtyPair();
    const std::string& SlavePath() const { return m_slavePath; }
    void Write(const std::string& bytes);
    // Reads until n bytes came or the bound passed.
    std::string Read(size_t n, int boundMs = kBoundMs);
    void CloseMaster();
    int MasterFd() const { return m_master; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

// Records the link's status messages (GUI thread) and received bytes (reader thread).
class CTestOwner : public CSerialLinkOwner {
public:
    class Receiver : public CMessageWindow<QObject> {
    public:
        std::vector<std::pair<WPARAM, LPARAM>> statuses;
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
        {
            if (message == WM_SERIAL_LINK_STATUS)
                statuses.emplace_back(w, l);
            return 1;
        }
    };

    void OnReceived(const char* data, std::size_t n) override;
    QObject* LinkStatusReceiver() override { return &receiver; }

    std::string Received() const;
    // Waits on the reader's deliveries until pred(received) holds or the bound passes.
    bool WaitReceived(const std::function<bool(const std::string&)>& pred, int boundMs = kBoundMs);
    bool WaitStatusCount(size_t n, int boundMs = kBoundMs);
    // The reads delivered so far (each one's bytes arrive together).
    size_t Reads() const;
    // Called on the reader thread after each read's bytes are recorded, with the count so far.
    void SetHook(std::function<void(size_t)> hook) { m_hook = std::move(hook); }

    Receiver receiver;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_received;
    size_t m_nReads = 0;
    std::function<void(size_t)> m_hook;
};

// The simulator as a child process; stops when its standard input closes. Started with plain
// fork and exec, which ThreadSanitizer follows (it loses track of locks across QProcess's
// start-up).
class CSimulator {
public:
    explicit CSimulator(const QStringList& args = {});
    ~CSimulator();
    bool Started() const { return !m_path.isEmpty(); }
    const QString& Path() const { return m_path; }
    // Ends it through the end of its input (or SIGTERM); true when it exited with 0.
    bool Stop(bool bySignal = false);

private:
    int m_pid = -1;
    int m_stdin = -1;   // our end of its standard input
    int m_stdout = -1;  // our end of its standard output
    QString m_path;
};

std::string Quoted(const std::string& bytes);  // readable form for failure messages
