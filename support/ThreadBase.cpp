#include "ThreadBase.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace QMSockets {

CThreadBase::CThreadBase() = default;

CThreadBase::~CThreadBase()
{
    WaitForEnd(-1);
    if (m_thread.joinable())
        m_thread.join();
}

int CThreadBase::StartThread()
{
    std::unique_lock lock(m_mutex);
    if (m_bRunning) {
        errno = EBUSY;
        return 0;
    }
    // The previous thread has finished its work; collect it before starting the next one
    // (it needs the lock no more, so joining under it cannot block).
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        m_bRunning = false;
        errno = e.code().value();
        return 0;
    }
    return 1;
}

void CThreadBase::Run()
{
    ThreadFunction();
    {
        std::lock_guard lock(m_mutex);
        m_bRunning = false;
    }
    m_ended.notify_all();
}

bool CThreadBase::WaitForEnd(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_ended.wait(lock, [this] { return !m_bRunning; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bRunning; });
}

bool CThreadBase::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_bRunning;
}

} // namespace QMSockets
