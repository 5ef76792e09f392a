// The lock that serialises the reply parser with the command start and the time-out timer.
// It is taken for every received character, so the free path costs one atomic exchange to
// lock and a plain store to unlock. Holders are brief except for the deletion of a large reply
// tree at a command start, so a waiter spins a little, then yields, then sleeps in short steps.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

class CParserLock {
public:
    void lock()
    {
        for (int round = 0;; ++round) {
            if (!m_bLocked.exchange(true, std::memory_order_acquire))
                return;
            while (m_bLocked.load(std::memory_order_relaxed))
                Backoff(round++);
        }
    }
    bool try_lock() { return !m_bLocked.load(std::memory_order_relaxed) && !m_bLocked.exchange(true, std::memory_order_acquire); }
    void unlock() { m_bLocked.store(false, std::memory_order_release); }

private:
    static void Backoff(int round)
    {
        if (round < 100)
            return;
        if (round < 200)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    std::atomic<bool> m_bLocked{false};
};
