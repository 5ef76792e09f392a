// The maker's worker-thread base: a subclass overrides ThreadFunction and stops through a flag
// of its own. StartThread may be called again once the previous thread has ended; the object
// can be waited on, and the destructor never leaves a thread running behind it.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace QMSockets {

class CThreadBase {
public:
    CThreadBase();
    // Waits for a thread still running. A subclass whose ThreadFunction uses its own members
    // must stop and wait in its own destructor (the base cannot reach them any more).
    virtual ~CThreadBase();

    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Starts a thread that runs ThreadFunction once. Non-zero on success; 0 when the previous
    // thread is still running (errno EBUSY) or no thread could be created (errno from the system).
    int StartThread();

    // True once no thread runs (at once when none was started). timeoutMs < 0 waits without bound.
    bool WaitForEnd(int timeoutMs);
    bool IsRunning() const;

protected:
    virtual unsigned ThreadFunction() = 0;

private:
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bRunning = false;
    std::thread m_thread;
};

} // namespace QMSockets
