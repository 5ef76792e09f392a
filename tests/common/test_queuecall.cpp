#include "common/QueueCall.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The receiver runs the calls while the other thread is still queueing more: what each call
// reads (its captures, written by the caller and copied by Qt as it queues) must be ordered
// after the caller's writes as ThreadSanitizer sees it, not only inside Qt.
TEST(QueueCall, CallsFromAnotherThreadRunInOrderAndSeeWhatTheCallerWrote)
{
    QObject receiver;
    constexpr int kCalls = 300;
    std::vector<int> seen;
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            auto text = std::make_shared<std::string>(std::to_string(i));
            QueueCall(&receiver, [&seen, text] { seen.push_back(std::stoi(*text)); });
        }
    });
    QDeadlineTimer bound(60000);
    while (static_cast<int>(seen.size()) < kCalls && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    worker.join();
    ASSERT_EQ(static_cast<int>(seen.size()), kCalls);
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}
