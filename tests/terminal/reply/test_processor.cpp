#include "CommandProcessor.h"
#include "ReplyTestSupport.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Records what would go over the line.
class CFakeLink : public ISerialLink {
public:
    void SetPort(int, int) override {}
    void SetOwner(CSerialLinkOwner*) override {}
    void SetSuppressNotification(int) override {}
    BOOL StartThread() override { return TRUE; }
    void RequestStop() override {}
    bool WaitForEnd(int) override { return true; }
    BOOL IsPortOpen() const override { return open.load(); }
    // A closed line loses what is sent to it.
    void SendChar(char c) override
    {
        if (open)
            Add(std::string("char:") + (c == 27 ? "ESC" : std::string(1, c)));
    }
    std::atomic<bool> open{true};
    BOOL SendString(const char* text, int pauseMs) override
    {
        Add(std::string("string:") + text + "/" + std::to_string(pauseMs));
        if (onString)
            onString();
        return TRUE;
    }
    std::function<void()> onString;  // after each string sent
    void FlushComReceiveBuffer() override { Add("flush"); }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    void Add(std::string s)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(s));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The terminal window's part: reports go to the processor's handler, as CAlgorithm will do.
struct Terminal {
    Terminal()
    {
        processor.SetLink(&link);
        processor.SetFinishedHandler([this] { PostMsg(&panel, WM_COMMAND_FINISHED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1)); });
        processor.SetSleep([](int) {});
        processor.SetIdentificationHandler([this](BOOL ok) { identification.push_back(ok); });
        processor.SetAbortHandler([this] { ++aborts; });
        window.onMessage = [this](UINT m, WPARAM w, LPARAM l) {
            if (m == WM_COMMAND_PROCESSOR_REPORT)
                processor.OnCommandProcessorReport(w, l);
        };
    }
    void Receive(const std::string& s)
    {
        for (char c : s)
            processor.OnReceivedChar(c);
    }
    void Deliver()
    {
        window.Deliver();
        panel.Deliver();
    }
    void Tick(int ms)
    {
        clock.Advance(ms);
        processor.Parser().OnTimer();
        Deliver();
    }
    int Finished() const { return static_cast<int>(panel.Codes(WM_COMMAND_FINISHED).size()); }

    CManualClock clock;
    CRecordingWindow window;
    CRecordingWindow panel;
    CFakeLink link;
    CCommandProcessor processor{&window};
    std::vector<BOOL> identification;
    int aborts = 0;
};

TEST(CommandProcessor, IdentificationCommandRoundTrip)
{
    Terminal t;
    ASSERT_TRUE(t.processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201));
    EXPECT_EQ(t.link.Calls(), (std::vector<std::string>{"char:ESC", "flush", "string:GetHD\r\n/7"}));
    EXPECT_EQ(t.processor.m_nCommandFlags.load(), CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);
    EXPECT_STREQ(t.processor.Request().m_szCommand, "GetHD\r\n");
    EXPECT_TRUE(t.processor.Parser().IsTimerActive());

    t.Receive("GetHD\r\n<HardwareData><DeviceType>QMX 64</DeviceType></HardwareData>\r\n");
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), std::vector<int>{201});
    EXPECT_EQ(t.identification, std::vector<BOOL>{TRUE});
    ASSERT_EQ(t.panel.messages.size(), 1u);
    EXPECT_EQ(t.panel.messages[0].message, WM_COMMAND_FINISHED);
    EXPECT_EQ(t.panel.messages[0].wParam, static_cast<WPARAM>(-1));
    EXPECT_EQ(t.panel.messages[0].lParam, -1);
    EXPECT_EQ(t.processor.m_nCommandFlags.load(), 0);
    EXPECT_TRUE(t.processor.Request().m_bCompleted.load());
    EXPECT_FALSE(t.processor.Parser().IsTimerActive());
    EXPECT_NE(t.processor.Parser().FindByPath("HardwareData/DeviceType"), nullptr);

    // No command runs: characters no longer reach the parser.
    t.Receive("<Executed/>");
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), std::vector<int>{201});
}

TEST(CommandProcessor, IdentificationFailsOnAnyOtherEnd)
{
    struct Case {
        const char* label;
        std::string reply;
        int tickMs;
        std::vector<int> reports;
    };
    const Case cases[] = {
        {"TimedOut", "", 4000, {4}},
        {"Executed", "<Executed/>", 0, {5}},
        {"Malformed", "<HardwareData x>", 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Terminal t;
        t.processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201);
        t.Receive(c.reply);
        t.Tick(c.tickMs);
        EXPECT_EQ(t.window.Codes(), c.reports);
        EXPECT_EQ(t.identification, std::vector<BOOL>{FALSE});
        EXPECT_EQ(t.Finished(), 1);
    }
}

TEST(CommandProcessor, CommandStringWaitsOnlyForExecuted)
{
    Terminal t;
    ASSERT_TRUE(t.processor.ExecuteCommandString(QStringLiteral("SetClock=12:00\r\n")));
    EXPECT_EQ(t.link.Calls(), std::vector<std::string>{"string:SetClock=12:00\r\n/20"});
    EXPECT_TRUE(t.processor.Request().m_targets.empty());
    t.Receive("SetClock=12:00\r\n<Clock>12:00</Clock>\r\n");
    t.Deliver();
    EXPECT_TRUE(t.window.Codes().empty());
    t.Receive("<Executed/>");
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), std::vector<int>{5});
    EXPECT_TRUE(t.identification.empty());
    EXPECT_EQ(t.Finished(), 1);
}

TEST(CommandProcessor, AbortThenTimeoutReport)
{
    Terminal t;
    t.processor.ExecuteCommandString(QStringLiteral("Log\r\n"));
    t.link.Clear();
    t.processor.OnCommandAbort();
    EXPECT_EQ(t.aborts, 1);
    EXPECT_EQ(t.link.Calls(), (std::vector<std::string>{"char:ESC", "string:\r\n/0"}));
    EXPECT_EQ(t.processor.m_nCommandFlags.load(), 0);
    t.Deliver();
    EXPECT_EQ(t.Finished(), 1);
    // The timer still runs: the time-out report follows and is handled like any other.
    t.Tick(3000);
    EXPECT_TRUE(t.window.Codes().empty());
    t.Tick(1000);
    EXPECT_EQ(t.window.Codes(), std::vector<int>{4});
    EXPECT_EQ(t.Finished(), 2);
}

// A key the user types while an upload's command goes out (a character at a time) waits for
// the whole command: the instrument never gets the key inside the command's line.
TEST(CommandProcessor, ATypedKeyFollowsAWorkersWholeCommand)
{
    Terminal t;
    std::atomic<int> cancel{0};
    std::thread typist;
    std::atomic<bool> typed{false};
    t.link.onString = [&] {
        if (typist.joinable())
            return;
        typist = std::thread([&] {
            auto hold = t.processor.HoldCommandText();
            t.link.SendChar('q');
            typed = true;
        });
        // Gives the key every chance to get in between; it must wait instead.
        for (int i = 0; i < 300 && !typed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(t.processor.ExecuteCommand("GetSD\r\n", "StatusData", 205, nullptr, nullptr, &cancel));
    typist.join();
    std::string sent;
    for (const std::string& call : t.link.Calls()) {
        if (call.rfind("string:", 0) == 0)
            sent += call.substr(7, call.find('/', 7) - 7);
        else if (call == "char:q")
            sent += 'q';
    }
    EXPECT_EQ(sent, "GetSD\r\nq");
}

// An upload's command against Abort: from the moment its cancel flag is set (Abort sets it,
// under the lock its own bytes go out under) no further character of the command is sent.
TEST(CommandProcessor, NothingOfACommandFollowsItsCancel)
{
    const std::string text = "uploadData:1000,1000\r\n";
    struct Case {
        const char* label;
        int cancelAfter;  // characters sent before the flag is set; -1: set before the start
        std::string sent;
    };
    const Case cases[] = {
        {"never", 1000, text},
        {"after three characters", 3, "upl"},
        {"before the start", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Terminal t;
        std::atomic<int> cancel{c.cancelAfter < 0 ? 1 : 0};
        int strings = 0;
        t.link.onString = [&] {
            if (++strings == c.cancelAfter)
                cancel = 1;
        };
        ASSERT_TRUE(t.processor.ExecuteCommand(text.c_str(), "QMXDataUpload", 205, nullptr, nullptr, &cancel));
        std::string sent;
        for (const std::string& call : t.link.Calls())
            if (call.rfind("string:", 0) == 0)
                sent += call.substr(7, call.find('/', 7) - 7);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(t.link.Calls().front(), "char:ESC");
    }
}

// Abort during an upload ends it at once, without the block's reply; an instrument still
// streaming the block is told to stop all the same. Not on a link that is gone.
TEST(CommandProcessor, AbortDuringAnUploadAlsoStopsTheInstrument)
{
    struct Case {
        const char* label;
        int flags;
        bool open;
        std::vector<std::string> calls;
    } cases[] = {
        {"a command", CCommandProcessor::FLAG_COMMAND_IN_PROGRESS, true, {"char:ESC", "string:\r\n/0"}},
        {"an upload",
         CCommandProcessor::FLAG_UPLOAD_RUNNING | CCommandProcessor::FLAG_COMMAND_IN_PROGRESS,
         true,
         {"char:ESC", "string:\r\n/0", "char:ESC", "string:Stop\r\n/6"}},
        {"an upload on a lost link", CCommandProcessor::FLAG_UPLOAD_RUNNING, false, {"string:\r\n/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Terminal t;
        t.link.open = c.open;
        t.processor.m_nCommandFlags = c.flags;
        t.processor.OnCommandAbort();
        EXPECT_EQ(t.link.Calls(), c.calls);
        EXPECT_EQ(t.aborts, 1);
        EXPECT_EQ(t.processor.m_nCommandFlags.load(), 0);
    }
}

// The link closes under a worker's command going out (Disconnect, the program's end): the
// command is ended with Escape where it was cut, and nothing of it follows.
TEST(CommandProcessor, ACommandCutByTheLinkClosingEndsWithEscape)
{
    const std::string text = "uploadData:1000,1000\r\n";
    Terminal t;
    std::atomic<int> cancel{0};
    std::thread closer;
    int strings = 0;
    t.link.onString = [&] {
        if (++strings != 3)
            return;
        // The closing thread waits for this character; the next one must not follow.
        closer = std::thread([&] { t.processor.CutCommandText(); });
        while (!t.processor.CommandTextCut())
            std::this_thread::yield();
    };
    ASSERT_TRUE(t.processor.ExecuteCommand(text.c_str(), "QMXDataUpload", 205, nullptr, nullptr, &cancel));
    closer.join();
    std::string sent;
    for (const std::string& call : t.link.Calls()) {
        if (call == "char:ESC")
            sent += '~';
        else if (call.rfind("string:", 0) == 0)
            sent += call.substr(7, call.find('/', 7) - 7);
    }
    // The command's Escape, a piece of its text, the Escape that ends it, and nothing more.
    ASSERT_EQ(sent.front(), '~');
    EXPECT_EQ(sent, "~upl~");

    // The next command goes out whole.
    t.link.onString = nullptr;
    t.link.Clear();
    ASSERT_TRUE(t.processor.ExecuteCommand("GetSD\r\n", "StatusData", 205, nullptr, nullptr, &cancel));
    EXPECT_EQ(t.link.Calls().back(), "string:\n/7");
}

// A command started while its link is still opening (an upload chosen right after Connect):
// the Escape before it went nowhere, and the instrument's line may still hold a command cut
// off when the link closed, so the text would join it. The Escape comes again once the link is
// open; a command whose link was open from the start gets one Escape only.
TEST(CommandProcessor, ACommandWhoseLinkOpensDuringItsPauseStillBeginsTheLine)
{
    for (bool openAtStart : {false, true}) {
        SCOPED_TRACE(openAtStart ? "open from the start" : "opens during the pause");
        Terminal t;
        t.link.open = openAtStart;
        t.processor.SetSleep([&](int) { t.link.open = true; });
        std::atomic<int> cancel{0};
        ASSERT_TRUE(t.processor.ExecuteCommand("GetSD\r\n", "StatusData", 205, nullptr, nullptr, &cancel));
        std::string line;
        for (const std::string& call : t.link.Calls()) {
            if (call == "char:ESC")
                line += '\x1b';
            else if (call.rfind("string:", 0) == 0)
                line += call.substr(7, call.find('/', 7) - 7);
        }
        EXPECT_EQ(line, "\x1bGetSD\r\n");
    }
}

TEST(CommandProcessor, EveryReportIsHandledAgain)
{
    Terminal t;
    t.processor.ExecuteCommandString(QStringLiteral("Log\r\n"));
    t.clock.Advance(4000);
    t.processor.Parser().OnTimer();
    t.processor.Parser().OnTimer();  // before the first report is handled
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), (std::vector<int>{4, 4}));
    EXPECT_EQ(t.Finished(), 2);
}

TEST(CommandProcessor, UploadRunningKeepsThePanelLocked)
{
    int destroyed = 0;  // outlives the terminal, which owns the node
    Terminal t;
    t.processor.m_nCommandFlags |= CCommandProcessor::FLAG_UPLOAD_RUNNING;
    auto node = std::make_unique<CScriptedSmartNode>(&destroyed);
    t.processor.ExecuteCommand("uploadData:0,2\r\n", "QMXDataUpload", 205, "Data", std::move(node));
    EXPECT_EQ(t.link.Calls().back(), "string:uploadData:0,2\r\n/7");  // the pause stops growing at 7 ms
    ASSERT_EQ(t.processor.Request().m_smartTargets.size(), 1u);
    t.Receive("<QMXDataUpload><Data>ab#</Data></QMXDataUpload>");
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), std::vector<int>{205});
    EXPECT_EQ(t.Finished(), 0);
    EXPECT_TRUE(t.processor.Request().m_bCompleted.load());
    EXPECT_EQ(t.processor.m_nCommandFlags.load(), CCommandProcessor::FLAG_UPLOAD_RUNNING);
}

TEST(CommandProcessor, LongCommandTextIsCutButSentWhole)
{
    Terminal t;
    const std::string text(200, 'x');
    t.processor.ExecuteCommand(text.c_str(), "R", 205);
    EXPECT_EQ(std::string(t.processor.Request().m_szCommand), text.substr(0, 127));
    EXPECT_EQ(t.link.Calls().back(), "string:" + text + "/7");
}

// The reader thread parses while other threads start commands, tick and handle reports.
TEST(CommandProcessorThreads, ReaderAgainstStartsTicksAndReports)
{
    Terminal t;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        const std::string reply = "echo\r\n<R a='1'><v>1</v></R>\r\n<Executed/>";
        while (!stop)
            for (char c : reply)
                t.processor.OnReceivedChar(c);
    });
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            t.processor.ExecuteCommand("GetSD\r\n", "R", 205);
            while (!t.processor.Request().m_bCompleted && !stop)
                std::this_thread::yield();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && t.window.Codes().size() < 200) {
        t.Tick(1000);
        if (t.window.Codes().size() % 7 == 3)
            t.processor.ExecuteCommandString(QStringLiteral("Log\r\n"));
    }
    stop = true;
    worker.join();
    reader.join();
    t.Deliver();
    EXPECT_GE(t.window.Codes().size(), 1u);
}

// A late report of the previous command neither ends nor completes the next one.
TEST(CommandProcessor, StaleReportIsIgnored)
{
    Terminal t;
    t.processor.ExecuteCommandString(QStringLiteral("Log\r\n"));
    t.clock.Advance(4000);
    t.processor.Parser().OnTimer();  // report 4 of "Log", still queued
    t.processor.ExecuteCommand("GetSD\r\n", "R", 205);
    t.Deliver();
    EXPECT_EQ(t.window.Codes(), std::vector<int>{4});
    EXPECT_FALSE(t.processor.Request().m_bCompleted.load());
    EXPECT_TRUE(t.processor.Parser().IsTimerActive());
    EXPECT_EQ(t.processor.m_nCommandFlags.load(), CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);
    EXPECT_EQ(t.Finished(), 0);
    t.Receive("<R/>");
    t.Deliver();
    EXPECT_TRUE(t.processor.Request().m_bCompleted.load());
    EXPECT_EQ(t.Finished(), 1);
}

TEST(CommandProcessor, ALostDeviceEndsTheWaitingCommandOnce)
{
    struct Case {
        const char* label;
        bool identification;
        std::string before;  // received before the loss
    } cases[] = {
        {"command waiting", false, "SelfTest\r\n<SetTimeout>5000</SetTimeout>"},
        {"identification", true, "GetHD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Terminal t;
        if (c.identification)
            t.processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201);
        else
            t.processor.ExecuteCommandString(QStringLiteral("SelfTest\r\n"));
        t.Receive(c.before);
        EXPECT_TRUE(t.processor.EndCommandOnLinkLoss());
        t.Deliver();
        EXPECT_EQ(t.Finished(), 1) << "ended once, at once";
        EXPECT_EQ(t.processor.Request().m_nParseResult.load(), REPORT_LINK_LOST);
        EXPECT_STREQ(t.processor.Request().m_szErrorText, "The link to the instrument was lost.");
        EXPECT_EQ(t.processor.m_nCommandFlags.load(), 0);
        EXPECT_FALSE(t.processor.Parser().IsTimerActive());
        EXPECT_TRUE(t.identification.empty()) << "no identification from the command line for a device that left";
        EXPECT_FALSE(t.processor.EndCommandOnLinkLoss()) << "nothing runs any more";
    }

    // The reply was complete before the loss: the command ends with it, once.
    Terminal t;
    t.processor.ExecuteCommandString(QStringLiteral("Hello\r\n"));
    t.Receive("<Executed/>");
    EXPECT_FALSE(t.processor.EndCommandOnLinkLoss());
    t.Deliver();
    EXPECT_EQ(t.Finished(), 1);
    EXPECT_EQ(t.processor.Request().m_nParseResult.load(), REPORT_EXECUTED);
}

// The identification step may wait on the user (a message box runs the event loop): no
// time-out may be reported under it, and no report handled a second time inside it.
TEST(CommandProcessor, NothingReportedWhileTheHandlerWaitsOnTheUser)
{
    Terminal t;
    t.processor.SetIdentificationHandler([&](BOOL ok) {
        t.identification.push_back(ok);
        t.clock.Advance(10000);
        t.processor.Parser().OnTimer();
        t.window.Deliver();
    });
    t.processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201);
    t.Receive("<HardwareData DeviceType='QMX 64'/>");
    t.Deliver();
    EXPECT_EQ(t.identification, std::vector<BOOL>{TRUE});
    EXPECT_EQ(t.window.Codes(), std::vector<int>{201});
}

// Once its report is handled, what follows the reply no longer changes the tree.
TEST(CommandProcessor, ReplyTreeStaysAsItWasAtTheReport)
{
    Terminal t;
    t.processor.ExecuteCommand("GetHD\r\n", "HardwareData", 201);
    t.Receive("<HardwareData a='1'/>");
    t.Deliver();
    ASSERT_EQ(t.processor.Parser().GetChildCount(), 1);
    t.Receive("\r\n<Extra/>text");
    EXPECT_EQ(t.processor.Parser().GetChildCount(), 1);
    EXPECT_EQ(t.window.Codes(), std::vector<int>{201});
}

} // namespace
