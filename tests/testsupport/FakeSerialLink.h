// Test doubles around the terminal window: a serial link whose reader thread delivers the
// bytes a test feeds it, and a QObject that records the window messages it receives.
#pragma once
#include "common/WinMessage.h"
#include "terminal/serial/SerialLink.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFakeSerialLink : public ISerialLink {
public:
    ~CFakeSerialLink() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bHoldEnd = false;
        }
        RequestStop();
        if (m_thread.joinable())
            m_thread.join();
    }

    void SetPort(int portIndex, int baudRate) override
    {
        m_nPort = portIndex;
        m_nBaud = baudRate;
    }
    void SetOwner(CSerialLinkOwner* owner) override { m_pOwner.store(owner); }
    void SetSuppressNotification(int value) override { m_nSuppress = value; }
    void SetDevice(const std::string& device) override { m_strDevice = device; }

    BOOL StartThread() override
    {
        std::unique_lock lock(m_mutex);
        if (m_bRunning)
            return FALSE;
        if (m_thread.joinable())
            m_thread.join();
        m_bStop = false;
        m_bRunning = true;
        ++m_nStarts;
        m_thread = std::thread([this] { Run(); });
        return TRUE;
    }
    void RequestStop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_all();
    }
    bool WaitForEnd(int timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        m_bHoldEnd = false;
        m_cv.notify_all();
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bRunning; });
    }
    BOOL IsPortOpen() const override { return m_bOpen.load(); }

    void SendChar(char c) override
    {
        std::lock_guard lock(m_mutex);
        m_strSent += c;
    }
    BOOL SendString(const char* text, int pauseMs) override
    {
        std::lock_guard lock(m_mutex);
        m_strSent += text;
        m_pauses.push_back(pauseMs);
        return TRUE;
    }
    void FlushComReceiveBuffer() override {}

    // Bytes for the reader thread to deliver, in order.
    void Feed(const std::string& bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_strPending += bytes;
        }
        m_cv.notify_all();
    }
    // True once every fed byte has been handed to the owner.
    bool WaitDelivered(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return m_strPending.empty() && !m_bDelivering; });
    }
    std::string Sent()
    {
        std::lock_guard lock(m_mutex);
        return m_strSent;
    }
    std::vector<int> Pauses()
    {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }
    void SetOpen(bool open) { m_bOpen = open; }
    // The next reader that ends stays running after its closed status, until someone waits
    // for its end (a real reader takes a moment from its last post to its end).
    void HoldEndUntilWaitedFor()
    {
        std::lock_guard lock(m_mutex);
        m_bHoldEnd = true;
    }

    int m_nPort = -100, m_nBaud = -100, m_nStarts = 0;
    std::atomic<int> m_nSuppress{0};
    std::string m_strDevice;

private:
    void Run()
    {
        m_bOpen = true;
        if (CSerialLinkOwner* o = m_pOwner.load())
            PostMsg(o->LinkStatusReceiver(), WM_SERIAL_LINK_STATUS, 0, 1);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_bStop || !m_strPending.empty(); });
            if (m_bStop)
                break;
            const char c = m_strPending.front();
            m_strPending.erase(0, 1);
            m_bDelivering = true;
            lock.unlock();
            if (CSerialLinkOwner* o = m_pOwner.load())
                o->OnReceivedChar(c);
            lock.lock();
            m_bDelivering = false;
            m_cv.notify_all();
        }
        lock.unlock();
        m_bOpen = false;
        CSerialLinkOwner* o = m_pOwner.load();
        if (o && m_nSuppress.load() == 0)
            PostMsg(o->LinkStatusReceiver(), WM_SERIAL_LINK_STATUS, 0, 0);
        lock.lock();
        m_cv.wait(lock, [this] { return !m_bHoldEnd; });
        m_bRunning = false;
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_bRunning = false;
    bool m_bStop = true;
    bool m_bDelivering = false;
    bool m_bHoldEnd = false;
    std::atomic<bool> m_bOpen{false};
    std::atomic<CSerialLinkOwner*> m_pOwner{nullptr};
    std::string m_strPending;
    std::string m_strSent;
    std::vector<int> m_pauses;
};

class CRecordingReceiver : public CMessageWindow<QObject> {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back({message, wParam, lParam});
        return 1;
    }
    std::vector<Message> messages;
};

// Runs the GUI event loop until every byte fed to the link has reached its owner, or until
// timeoutMs. True when all were delivered. What the owner posted to the GUI thread before
// that (the display's turns among it) has been handled by then.
inline bool RunUntilDelivered(CFakeSerialLink& link, int timeoutMs)
{
    // The end is posted through the message layer, whose hand-over ThreadSanitizer can follow
    // (a queued functor's release inside Qt it cannot).
    struct Quitter : CMessageWindow<QObject> {
        QEventLoop loop;
        LRESULT WindowProc(UINT, WPARAM, LPARAM) override
        {
            loop.quit();
            return 1;
        }
    } quitter;
    std::atomic<bool> delivered{false};
    std::thread watcher([&] {
        delivered = link.WaitDelivered(timeoutMs);
        PostMsg(&quitter, WM_USER, 0, 0);
    });
    quitter.loop.exec();
    watcher.join();
    return delivered.load();
}
