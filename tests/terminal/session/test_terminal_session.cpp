// The terminal session without a window, on a fake serial link: its state and what it allows,
// the signals that tell what happened, and a Connect that follows the end of a link at once.
#include "terminal/session/TerminalSession.h"
#include "ManualClock.h"
#include "ScriptedUI.h"
#include "FakeSerialLink.h"
#include "support/ThreadBase.h"

#include <QTest>

#include <condition_variable>
#include <mutex>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

using State = CTerminalSession::State;
using Action = CTerminalSession::Action;

struct TerminalSessionFixture : ::testing::Test {
    CScriptedUI ui;
    CManualClock clock;  // no command times out on its own
    CFakeSerialLink* link = nullptr;
    std::unique_ptr<CTerminalSession> session;
    std::vector<State> states;
    int finished = 0, opened = 0, closed = 0, commandFiles = 0;

    void SetUp() override
    {
        SetSerialLinkFactory([this](int) -> std::unique_ptr<ISerialLink> {
            auto l = std::make_unique<CFakeSerialLink>();
            link = l.get();
            return l;
        });
        session = std::make_unique<CTerminalSession>();
        QObject::connect(session.get(), &CTerminalSession::stateChanged, [this](State s) { states.push_back(s); });
        QObject::connect(session.get(), &CTerminalSession::commandFinished, [this] { ++finished; });
        QObject::connect(session.get(), &CTerminalSession::linkOpened, [this] { ++opened; });
        QObject::connect(session.get(), &CTerminalSession::linkClosed, [this] { ++closed; });
        QObject::connect(session.get(), &CTerminalSession::commandFileReady, [this] { ++commandFiles; });
        ASSERT_TRUE(session->Start());
        session->SetPort(0, 115200, QStringLiteral("/dev/ttyFAKE0"));
    }
    void TearDown() override
    {
        session.reset();
        SetSerialLinkFactory(nullptr);
    }
    void Open()
    {
        const int before = opened;
        session->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(opened == before + 1, kBoundMs);
    }
};

TEST_F(TerminalSessionFixture, TheStateFollowsTheLinkAndTheCommandsAndDecidesWhatIsAllowed)
{
    EXPECT_EQ(session->GetState(), State::Disconnected);
    EXPECT_TRUE(session->Allows(Action::Connect));
    EXPECT_FALSE(session->Allows(Action::Disconnect));
    EXPECT_TRUE(session->Allows(Action::Configure));

    // The link opens and the instrument is asked who it is.
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(link->Sent(), "\x1bGetHD\r\n");
    EXPECT_EQ(session->GetState(), State::Identifying);
    EXPECT_TRUE(session->Busy());
    EXPECT_FALSE(session->Allows(Action::Connect));
    EXPECT_FALSE(session->Allows(Action::Paste));
    EXPECT_FALSE(session->Allows(Action::Configure));

    // The answer comes; the command has wholly ended when its end is told.
    QObject::connect(session.get(), &CTerminalSession::commandFinished, [this] {
        EXPECT_EQ(session->GetState(), State::Idle);
        EXPECT_TRUE(session->Processor()->Request().m_bCompleted);
    });
    link->Feed("<HardwareData DeviceType=\"QMX64\" Version=\"2\" SerialNumber=\"7\"/>\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kBoundMs);
    EXPECT_EQ(session->GetState(), State::Idle);
    EXPECT_FALSE(session->Busy());
    EXPECT_STREQ(session->Identification().Identity().szDeviceType, "QMX64");

    // The panel's command line goes out paced; the command runs until its reply.
    ASSERT_TRUE(session->ExecuteCommandString(QStringLiteral("GetStatus\r\n")));
    EXPECT_EQ(session->GetState(), State::CommandRunning);
    EXPECT_TRUE(session->Busy());
    // The instrument answers once the line has come whole.
    QTRY_VERIFY_WITH_TIMEOUT(QByteArray::fromStdString(link->Sent()).endsWith("GetStatus\r\n"), kBoundMs);
    link->Feed("<Executed/>\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(session->GetState(), State::Idle, kBoundMs);

    // A paste: the session is pasting until the last character went out.
    session->SendPaced("Ab\r\n");
    EXPECT_EQ(session->GetState(), State::Pasting);
    EXPECT_TRUE(session->Allows(Action::Paste));
    EXPECT_FALSE(session->Allows(Action::Upload));
    QTRY_COMPARE_WITH_TIMEOUT(session->GetState(), State::Idle, kBoundMs);

    session->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kBoundMs);
    EXPECT_EQ(session->GetState(), State::Disconnected);

    // Every move was told once, in order.
    const std::vector<State> expected{State::Identifying, State::Idle, State::CommandRunning, State::Idle,
                                      State::Pasting, State::Idle, State::Disconnected};
    std::vector<State> seen;
    for (State s : states)
        if (s != State::Opening)
            seen.push_back(s);
    EXPECT_EQ(seen, expected);
}

TEST_F(TerminalSessionFixture, AConnectRightAfterTheLinkEndedOpensItAgain)
{
    // The user's Disconnect, then Connect as soon as the menu offers it: the old reader has
    // told its end but not yet ended.
    ASSERT_NO_FATAL_FAILURE(Open());
    link->Feed("<HardwareData DeviceType=\"QMX64\"/>\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kBoundMs);
    link->HoldEndUntilWaitedFor();
    session->Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kBoundMs);
    ASSERT_TRUE(session->Allows(Action::Connect));
    session->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(opened, 2, kBoundMs);
    EXPECT_EQ(link->m_nStarts, 2);
}

TEST_F(TerminalSessionFixture, AnUploadWhoseCommandHasEndedButWhoseWorkerStillRunsBlocksTheNext)
{
    // A worker as Abort leaves it: the command is let go of, the thread is still writing the
    // end of its file until the test lets it go.
    struct Ending : QMSockets::CThreadBase {
        CTerminalSession* session;
        std::mutex m;
        std::condition_variable cv;
        bool letGo = false, commandEnded = false;
        explicit Ending(CTerminalSession* s) : session(s) {}
        ~Ending() override { Release(); WaitForEnd(-1); }
        void Release() { std::lock_guard<std::mutex> l(m); letGo = true; cv.notify_all(); }
        unsigned ThreadFunction() override
        {
            session->CommandFlags() = 0;
            std::unique_lock<std::mutex> l(m);
            commandEnded = true;
            cv.notify_all();
            cv.wait(l, [this] { return letGo; });
            return 0;
        }
    };
    Ending* worker = nullptr;
    int made = 0;
    session->SetUploadFactory([&]() -> std::unique_ptr<QMSockets::CThreadBase> {
        ++made;
        auto w = std::make_unique<Ending>(session.get());
        worker = w.get();
        return w;
    });
    ASSERT_TRUE(session->StartUpload());
    {
        std::unique_lock<std::mutex> l(worker->m);
        ASSERT_TRUE(worker->cv.wait_for(l, std::chrono::milliseconds(kBoundMs), [&] { return worker->commandEnded; }));
    }
    EXPECT_EQ(session->CommandFlags().load(), 0);
    EXPECT_TRUE(session->Busy());
    EXPECT_FALSE(session->Allows(Action::Upload));
    EXPECT_FALSE(session->StartUpload()) << "a second worker beside one still ending";
    EXPECT_EQ(made, 1);

    worker->Release();
    ASSERT_TRUE(worker->WaitForEnd(kBoundMs));
    EXPECT_TRUE(session->Allows(Action::Upload));
    EXPECT_TRUE(session->StartUpload());
    EXPECT_EQ(made, 2);
    worker->Release();
    ASSERT_TRUE(worker->WaitForEnd(kBoundMs));
}

} // namespace
