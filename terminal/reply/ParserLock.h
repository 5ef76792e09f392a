// The lock that serialises the reply parser with the command start and the time-out timer.
// It is taken once for every received character, so its free path is a single atomic
// exchange each way; a waiter sleeps on the futex behind std::atomic::wait instead of spinning
// (the other side may hold it while it deletes a large reply tree).
#pragma once
#include <atomic>

class CParserLock {
public:
    void lock()
    {
        int expected = 0;
        if (m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
        // 2: locked, and somebody may be waiting.
        if (expected != 2)
            expected = m_state.exchange(2, std::memory_order_acquire);
        while (expected != 0) {
            m_state.wait(2, std::memory_order_relaxed);
            expected = m_state.exchange(2, std::memory_order_acquire);
        }
    }
    bool try_lock()
    {
        int expected = 0;
        return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlock()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            m_state.notify_one();
    }

private:
    std::atomic<int> m_state{0};
};
