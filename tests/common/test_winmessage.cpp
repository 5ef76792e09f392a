#include "common/WinMessage.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {
class Recorder : public CMessageWindow<QObject> {
public:
    std::vector<UINT> seen;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
    {
        seen.push_back(m);
        return static_cast<LRESULT>(w + l);
    }
};
} // namespace

TEST(WinMessage, PostedMessagesAreHandledOnceEachInOrder)
{
    Recorder r;
    PostMsg(&r, WM_COMMAND_FINISHED);
    PostMsg(&r, WM_COMMAND_FINISHED);
    PostMsg(&r, WM_SERIAL_LINK_STATUS, 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.seen, (std::vector<UINT>{WM_COMMAND_FINISHED, WM_COMMAND_FINISHED, WM_SERIAL_LINK_STATUS}));
}

TEST(WinMessage, SendFromAnotherThreadWaitsForTheResult)
{
    Recorder r;
    std::atomic<LRESULT> got{-1};  // the loop below reads it while the thread may write it
    std::thread t([&] { got = SendMsg(&r, WM_TERMINAL_ADD_CHAR, 40, 2); });
    while (got == -1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    t.join();
    EXPECT_EQ(got.load(), 42);
    EXPECT_EQ(SendMsg(&r, WM_TERMINAL_KEY, 1, 1), 2);  // same thread: direct call
}

TEST(WinMessage, CancelledSendReturnsWithoutTheReceiver)
{
    Recorder r;
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    std::thread t([&] {
        SendMsg(&r, WM_TERMINAL_ADD_CHAR, 1, 0, &cancel);
        returned = true;
    });
    // The GUI thread does not handle events here; only the cancel can release the sender.
    cancel = true;
    while (!returned) {
        WakeBlockedSenders();
        std::this_thread::yield();
    }
    t.join();
    QCoreApplication::processEvents();  // the queued message is still delivered afterwards
    EXPECT_EQ(r.seen.size(), 1u);
}
