// The instrument's input line across cuts: text of ours that a close, Disconnect, Configure or
// Abort cuts short is ended with Escape, and a link that opens begins with Escape, so a half
// line never joins what is typed next. The real link on a pseudo-terminal; the test plays an
// instrument that assembles lines as the QMX 64 does.
#include "terminal/session/Algorithm.h"
#include "terminal/serial/SerialPortThread.h"
#include "SerialTestSupport.h"
#include "support/CorvaneSettings.h"
#include "ManualClock.h"
#include "ScriptedUI.h"
#include "terminal/res/resource.h"
#include "FakeSerialLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the master side of the line on its own thread. Escape drops the half line; a line
// ends at LF, a CR before it is not part of the line.
class CLineInstrument {
public:
    explicit CLineInstrument(int masterFd) : m_fd(masterFd), m_thread([this] { Run(); }) {}
    ~CLineInstrument()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string HalfLine()
    {
        std::lock_guard lock(m_mutex);
        return m_half;
    }
    // What an earlier program left on the line.
    void SetHalfLine(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_half = text;
    }
    bool WaitFor(const std::function<bool()>& pred)
    {
        std::unique_lock lock(m_mutex);
        return WaitOn(m_cv, lock, pred);
    }
    bool WaitHalfLine(const std::string& text)
    {
        return WaitFor([&] { return m_half == text; });
    }
    bool WaitLine(const std::string& text)
    {
        return WaitFor([&] { return std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end(); });
    }

private:
    void Run()
    {
        while (!m_stop) {
            // While no side holds the line open the master reports a hang-up at once: the
            // poll's bound keeps that from spinning.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) {
                if (p.revents & POLLHUP)
                    ::poll(nullptr, 0, 5);
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            std::lock_guard lock(m_mutex);
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                if (c == '\x1b') {
                    m_half.clear();
                } else if (c == '\n') {
                    m_lines.push_back(m_half);
                    m_half.clear();
                } else if (c != '\r') {
                    m_half += c;
                }
            }
            m_cv.notify_all();
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::string m_half;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The real link, counting the characters sent through it, with a hook run when the window
// asks it to stop (the line is still open then).
class CCountingLink : public ISerialLink {
public:
    explicit CCountingLink(std::function<void()> onStop) : m_onStop(std::move(onStop)) {}
    void SetPort(int portIndex, int baudRate) override { m_link.SetPort(portIndex, baudRate); }
    void SetOwner(CSerialLinkOwner* owner) override { m_link.SetOwner(owner); }
    void SetSuppressNotification(int value) override { m_link.SetSuppressNotification(value); }
    BOOL StartThread() override { return m_link.StartThread(); }
    void RequestStop() override
    {
        if (m_onStop)
            m_onStop();
        m_link.RequestStop();
    }
    bool WaitForEnd(int timeoutMs) override { return m_link.WaitForEnd(timeoutMs); }
    BOOL IsPortOpen() const override { return m_link.IsPortOpen(); }
    void SetDevice(const std::string& device) override { m_link.SetDevice(device); }
    std::string DevicePath() const override { return m_link.DevicePath(); }
    void SetQuietOpen(bool quiet) override { m_link.SetQuietOpen(quiet); }
    void SendChar(char c) override
    {
        ++m_nChars;
        m_link.SendChar(c);
    }
    BOOL SendString(const char* text, int pauseMs) override { return m_link.SendString(text, pauseMs); }
    void FlushComReceiveBuffer() override { m_link.FlushComReceiveBuffer(); }

    std::atomic<int> m_nChars{0};

private:
    std::function<void()> m_onStop;
    CSerialPortThread m_link;
};

struct HalfLineFixture : ::testing::Test {
    QTemporaryDir config;
    CScriptedUI ui;
    CManualClock clock;  // the identification waits; nothing times out on its own
    CPtyPair pty;
    CLineInstrument instrument{pty.MasterFd()};
    CCountingLink* link = nullptr;
    // The half line the instrument held each time the window stopped a link.
    std::vector<std::string> heldAtStop;
    std::function<void()> onStop = [this] {
        // Whatever went out before the stop has reached the instrument before the next open
        // could flush it from the pseudo-terminal.
        const bool ended = instrument.WaitHalfLine("");
        heldAtStop.push_back(ended ? std::string() : instrument.HalfLine());
    };
    std::unique_ptr<QWidget> frame;
    CAlgorithm* alg = nullptr;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        WriteSerialPortSettings({115200, 0, QString::fromStdString(pty.SlavePath())});
        SetSerialLinkFactory([this](int) -> std::unique_ptr<ISerialLink> {
            auto l = std::make_unique<CCountingLink>([this] { onStop(); });
            link = l.get();
            return l;
        });
    }
    void TearDown() override
    {
        frame.reset();
        SetSerialLinkFactory(nullptr);
        CAlgorithm::SetConfigureRunner(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }
    void Start()
    {
        frame = std::make_unique<QWidget>();
        alg = new CAlgorithm(frame.get());
        SendMsg(alg, WM_ALGORITHM_FINAL_CONSTRUCT, 0, 0);
        alg->OnCommand(ID_SERIAL_CONNECT);
    }
    // The link is open: the reader has opened the port, whether or not the window has heard.
    void WaitOpen()
    {
        QDeadlineTimer bound(kBoundMs);
        while (!link->IsPortOpen() && !bound.hasExpired())
            std::this_thread::yield();
        ASSERT_TRUE(link->IsPortOpen());
    }
    void WaitClosed() { ASSERT_TRUE(link->WaitForEnd(kBoundMs)); }
    int Count(const std::string& line)
    {
        const auto lines = instrument.Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // The window has heard that the link opened and asked the instrument who it is.
    void WaitIdentifying(int before)
    {
        QDeadlineTimer bound(kBoundMs);
        while (Count("GetHD") == before && !bound.hasExpired())
            QCoreApplication::processEvents();
        ASSERT_GT(Count("GetHD"), before);
    }
    // The panel's command line, stopped after its first n characters: the window's timer
    // sends one a turn of the event loop.
    void ExecuteCut(const char* line, int n)
    {
        const int from = link->m_nChars.load();
        ASSERT_TRUE(alg->Session().ExecuteCommandString(QString::fromLatin1(line)));
        QDeadlineTimer bound(kBoundMs);
        while (link->m_nChars.load() - from < n && !bound.hasExpired())
            QCoreApplication::processEvents();
        ASSERT_EQ(link->m_nChars.load() - from, n);
        ASSERT_TRUE(instrument.WaitHalfLine(std::string(line, n)));
    }
    void TypeLine(const char* keys)
    {
        for (const char* k = keys; *k; ++k)
            alg->OnTerminalKey(*k, CAlgorithm::kDisplayControlId);
        alg->OnTerminalKey(13, CAlgorithm::kDisplayControlId);
    }
};

TEST_F(HalfLineFixture, ACommandCutShortNeverJoinsWhatIsTypedNext)
{
    struct Case {
        const char* cut;
        std::function<void()> run;  // the cut, then the link open again
        bool closes;
    } cases[] = {
        {"Abort",
         [&] {
             alg->OnCommand(ID_COMMAND_ABORT);
             // The instrument is asked again after the Abort, as after a reconnect.
             alg->OnCommand(ID_SERIAL_DISCONNECT);
             WaitClosed();
             alg->OnCommand(ID_SERIAL_CONNECT);
         },
         false},
        {"Disconnect",
         [&] {
             alg->OnCommand(ID_SERIAL_DISCONNECT);
             WaitClosed();
             // The command waits for its time-out; the user ends it (nothing goes out on a
             // closed link).
             alg->OnCommand(ID_COMMAND_ABORT);
             alg->OnCommand(ID_SERIAL_CONNECT);
         },
         true},
        {"Disconnect, then Configure",
         [&] {
             // Configure is offered once the link is closed; its OK opens the link again.
             alg->OnCommand(ID_SERIAL_DISCONNECT);
             WaitClosed();
             alg->OnCommand(ID_COMMAND_ABORT);
             CAlgorithm::SetConfigureRunner([](QWidget*, int&, int&, QString&) { return true; });
             alg->OnCommand(ID_SERIAL_CONFIGURE);
         },
         true},
        {"closing the window",
         [&] {
             frame.reset();
             Start();
         },
         true},
    };
    Start();
    ASSERT_NO_FATAL_FAILURE(WaitOpen());
    ASSERT_NO_FATAL_FAILURE(WaitIdentifying(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        heldAtStop.clear();
        ASSERT_NO_FATAL_FAILURE(ExecuteCut("ClearMemory\r\n", 9));
        c.run();
        const int identified = Count("GetHD");
        ASSERT_NO_FATAL_FAILURE(WaitOpen());
        if (c.closes) {
            ASSERT_FALSE(heldAtStop.empty());
            EXPECT_EQ(heldAtStop.front(), "") << "the cut line was ended before the link closed";
        }
        TypeLine("ry");
        ASSERT_TRUE(instrument.WaitLine("ry")) << "lines read: " << instrument.Lines().size();
        for (const std::string& line : instrument.Lines())
            EXPECT_EQ(line.find("ClearMemo"), std::string::npos) << line;
        ASSERT_NO_FATAL_FAILURE(WaitIdentifying(identified));
    }
}

TEST_F(HalfLineFixture, ALinkThatOpensClearsAHalfLineLeftByAnotherProgram)
{
    // An earlier session ended without its line end (a crash, another tool): the keys typed
    // the moment the link opens, before the window has even heard of it, are a line of
    // their own.
    instrument.SetHalfLine("ClearMemo");
    Start();
    ASSERT_NO_FATAL_FAILURE(WaitOpen());
    TypeLine("ry");
    ASSERT_TRUE(instrument.WaitLine("ry"));
    for (const std::string& line : instrument.Lines())
        EXPECT_EQ(line.find("ClearMemo"), std::string::npos) << line;
}

TEST_F(HalfLineFixture, ALineTheUserTypedIsNotClearedBehindTheirBack)
{
    // Keys without Return are the user's own line: a panel command follows them on the same
    // line, and Disconnect leaves it as it is.
    Start();
    ASSERT_NO_FATAL_FAILURE(WaitOpen());
    ASSERT_NO_FATAL_FAILURE(WaitIdentifying(0));  // its Escape is behind us
    for (const char* k = "Get"; *k; ++k)
        alg->OnTerminalKey(*k, CAlgorithm::kDisplayControlId);
    ASSERT_TRUE(instrument.WaitHalfLine("Get"));
    onStop = [] {};
    const int sent = link->m_nChars.load();
    alg->OnCommand(ID_SERIAL_DISCONNECT);
    ASSERT_NO_FATAL_FAILURE(WaitClosed());
    EXPECT_EQ(link->m_nChars.load(), sent) << "nothing was sent to end the user's own line";
}

} // namespace
