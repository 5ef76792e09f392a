// The serial link through the real termios layer: a pseudo-terminal the test answers on, and
// the simulated instrument.
#include "SerialTestSupport.h"

#include "ScriptedUI.h"
#include "terminal/serial/PortTable.h"
#include "support/LogLine.h"
#include "terminal/serial/SerialPortThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Status = std::pair<WPARAM, LPARAM>;

// Drives CSerialPortThread and CSerialDevice over pseudo-terminals and a simulated instrument run
// as a separate process. A link gets its owner, port and device, then StartThread opens the port
// and a reader thread hands bytes and status pairs to the owner: the link's number with 1 for
// opened or 0 for closed. Tests wait on the owner for these, since they come from another thread,
// and read what the link sent at the other end. RequestStop followed by WaitForEnd ends a link.
// Message boxes and log lines are captured, so tests can check what the user is told.
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search restarts one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Keeps what outlives a single link: the captured boxes, the default owner and the log. Tests that
// run several cases make an owner for each case, so that their status counts start at zero.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink takes the lock because a line may be logged on a link's own thread while the
        // test reads the log.
        QMUtility::SetLogSink([this](int level, const QString& text) {
            std::lock_guard lock(m_logMutex);
            m_log.push_back({level, text});
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture and must be gone before the log and its mutex are
        // destroyed.
        QMUtility::SetLogSink({});
        SetSerialPortSource({});
    }
    std::vector<std::pair<int, QString>> Log()
    {
        // Hands back a copy made under the lock, so the caller can go through it while further
        // lines arrive.
        std::lock_guard lock(m_logMutex);
        return m_log;
    }
    // A link to the device, started, with its "opened" status delivered.
    void Connect(CSerialPortThread& link, const std::string& device, int baud = 9600)
    {
        // Owner, rate and device are set before the thread starts, because the opening and its
        // first status use them.
        link.SetOwner(&owner);
        link.SetPort(0, baud);
        link.SetDevice(device);
        ASSERT_TRUE(link.StartThread());
        // The status has to arrive before the test goes on: StartThread returning true does not
        // yet mean that the port opened, as the failure cases further down show.
        ASSERT_TRUE(owner.WaitStatusCount(1));
        ASSERT_EQ(owner.receiver.statuses[0].second, 1);
        ASSERT_TRUE(link.IsPortOpen());
    }
    // The same on a pseudo-terminal, with the link's opening Escape read off the line.
    void Connect(CSerialPortThread& link, CPtyPair& pty)
    {
        Connect(link, pty.SlavePath());
        // Taking the Escape off the line lets later reads count only the bytes the test itself
        // sends.
        ASSERT_EQ(Quoted(pty.Read(1)), Quoted("\x1b"));
    }

    CScriptedUI ui;
    CTestOwner owner;
    std::mutex m_logMutex;
    std::vector<std::pair<int, QString>> m_log;
};

TEST_F(SerialLinkTest, TypedCharReachesTheInstrumentAtOnceAndShowsOnlyWhenEchoed)
{
    CPtyPair pty;
    // The number passed here comes back as the first half of each status, which lets an owner tell
    // its links apart.
    CSerialPortThread link(7);
    Connect(link, pty.SlavePath());
    EXPECT_EQ(owner.receiver.statuses[0], Status(7, 1));
    EXPECT_EQ(link.DevicePath(), pty.SlavePath());

    // The first byte on a link that opened is an Escape: a half line the instrument kept
    // from before cannot join the key.
    link.SendChar('A');
    // The literal is split in two because 'A' is a hexadecimal digit: in one piece, the compiler
    // would read it as part of the \x escape.
    EXPECT_EQ(Quoted(pty.Read(2)), Quoted("\x1b" "A"));
    // Bytes come in order, so a local echo of the 'A' would show before the instrument's 'B'.
    pty.Write("B");
    ASSERT_TRUE(owner.WaitReceived([](const std::string& r) { return !r.empty(); }));
    EXPECT_EQ(owner.Received(), "B");
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(SerialLinkTest, EveryByteValuePassesUnchangedBothWays)
{
    CPtyPair pty;
    CSerialPortThread link;
    Connect(link, pty);

    // Four rounds of 256 make 1024 bytes, holding each value four times, among them zero, line
    // ends and the XON and XOFF characters that a terminal in cooked mode would change or swallow.
    std::string all;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
    pty.Write(all);
    ASSERT_TRUE(owner.WaitReceived([&](const std::string& r) { return r.size() >= all.size(); }));
    // Quoted is applied to both sides so that a mismatch can be read in the output despite the
    // control characters.
    EXPECT_EQ(Quoted(owner.Received()), Quoted(all));

    // Raw output: no line-end translation, no flow-control characters eaten.
    std::string text = all.substr(1, 255);  // SendString stops at the terminating zero
    // The text starts at index 1 of the pattern, so it holds the values 1 to 255 once each, and no
    // zero that would cut the C string short.
    ASSERT_TRUE(link.SendString(text.c_str(), 0));
    EXPECT_EQ(Quoted(pty.Read(text.size())), Quoted(text));
}

TEST_F(SerialLinkTest, StopWhileBytesArriveDeliversAtMostOneMoreReadAndPostsClosed)
{
    CPtyPair pty;
    CSerialPortThread link(3);
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, stopped = false;
    size_t readsAtStop = 0;
    // Holds the reader inside its delivery to the owner once enough has arrived, so that the stop
    // is requested at a known point, in the middle of a read, with more bytes waiting behind it.
    owner.SetHook([&](size_t count) {
        if (reached || count < 50)
            return;
        std::unique_lock lock(m);
        reached = true;
        // Taken while the reader is held, so no further read can slip in between this count and
        // the stop request.
        readsAtStop = owner.Reads();
        cv.notify_all();
        // The wait gives up the lock, which the test needs in order to request the stop and set
        // the flag.
        WaitOn(cv, lock, [&] { return stopped; });
    });
    Connect(link, pty);

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const std::string chunk(64, 'x');
        while (writing.load()) {
            // When the line takes no more, the writer waits up to 10 ms for room and then looks at
            // the flag again, so it can end even if nobody reads.
            if (::write(pty.MasterFd(), chunk.data(), chunk.size()) < 0) {
                pollfd p{pty.MasterFd(), POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(WaitOn(cv, lock, [&] { return reached; }));
        // Requested before the reader is let go. The other way round, the reader could make any
        // number of further reads first and the limit below would mean nothing.
        link.RequestStop();
        stopped = true;
        cv.notify_all();
    }
    // The writer is still running here on purpose: the link has to end although bytes keep coming.
    EXPECT_TRUE(link.WaitForEnd(kBoundMs));
    writing = false;
    // A std::thread must be joined before it is destroyed, and the pseudo-terminal it writes to
    // must outlive it.
    writer.join();

    // The read in progress was already counted; one more is tolerated, a steady stream is not.
    EXPECT_LE(owner.Reads(), readsAtStop + 1);
    EXPECT_FALSE(link.IsPortOpen());
    ASSERT_TRUE(owner.WaitStatusCount(2));
    // The closed status carries the same link number, 3, as the opened one.
    EXPECT_EQ(owner.receiver.statuses[1], Status(3, 0));
}

TEST_F(SerialLinkTest, FlushDiscardsWaitingBytesTheTerminalNeverSees)
{
    CPtyPair pty;
    CSerialPortThread link;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Only the first delivery is held; later ones pass straight through, or the final "b" would
    // wait as well.
    owner.SetHook([&](size_t count) {
        if (count != 1)
            return;
        std::unique_lock lock(m);
        WaitOn(cv, lock, [&] { return release; });
    });
    Connect(link, pty);

    pty.Write("a");  // the reader takes it and is held in the owner
    ASSERT_TRUE(owner.WaitReceived([](const std::string& r) { return r == "a"; }));
    pty.Write("xyz");
    // With the reader held, the three bytes stay in the port's receive queue. Flushing before they
    // are all there would let the late ones through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.Port().RxCount() == 3; }, kBoundMs));
    link.FlushComReceiveBuffer();
    {
        // The flag changes under the mutex the waiter uses; otherwise the wake-up could fall
        // between its check and its wait and be lost.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // Sent after the flush, it marks the end of the output: bytes arrive in order, so anything
    // left of "xyz" would stand before it.
    pty.Write("b");
    ASSERT_TRUE(owner.WaitReceived([](const std::string& r) { return r.size() >= 2; }));
    EXPECT_EQ(owner.Received(), "ab");
}

TEST_F(SerialLinkTest, OpenFailureShowsTheComNumberAndDeviceAndPostsClosed)
{
    // A table with one entry that is not available: index 0 has a path to name in the message,
    // index 2 has none.
    SetSerialPortSource({[] { return std::vector<std::string>{"/dev/qm-test-missing0"}; },
                         [](const std::string&) { return false; }, {}});
    struct Case {
        int portIndex;
        std::string device;
        QString box;
    };
    // A port another program holds, and a file the user may not open (root may: it is then no tty).
    CPtyPair held;
    CSerialDevice holder;
    ASSERT_EQ(holder.Open(held.SlavePath()), 0);
    QTemporaryDir dir;
    const std::string locked = dir.filePath("locked").toStdString();
    QFile(QString::fromStdString(locked)).open(QIODevice::WriteOnly);
    // The mode goes to zero after the file was created, so it exists but an ordinary user cannot
    // open it, which gives a different message from a missing device.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const QString lockedReason = ::geteuid() == 0
        ? "The device is not a serial port."
        : "You have no permission to use the port (on Debian, your user must be a member of the \"dialout\" group; "
          "log in again after joining it).";
    const QString heldPath = QString::fromStdString(held.SlavePath());
    // An empty device means that the table is asked. Index 0 then names its missing entry, while
    // index 2 lies beyond the table and the message shows COM3 without a path.
    const Case cases[] = {
        {2, "/nonexistent/qm-tty", "Failed to open COM3 (/nonexistent/qm-tty)\nThere is no such device."},
        {0, "", "Failed to open COM1 (/dev/qm-test-missing0)\nThere is no such device."},
        {2, "", "Failed to open COM3\nThere is no such device."},  // no such entry in the table
        {0, held.SlavePath(), "Failed to open COM1 (" + heldPath + ")\nThe port is in use by another program."},
        {0, locked, "Failed to open COM1 (" + QString::fromStdString(locked) + ")\n" + lockedReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        ui.Clear();
        CTestOwner caseOwner;
        CSerialPortThread link;
        link.SetOwner(&caseOwner);
        link.SetPort(c.portIndex, 19200);
        link.SetDevice(c.device);
        // Starting succeeds even for a port that cannot be opened: the failure comes out of the
        // thread as a box and a closed status.
        ASSERT_TRUE(link.StartThread());
        ASSERT_TRUE(caseOwner.WaitStatusCount(1));
        // The whole list is compared: a failed open posts closed once and never opened before it.
        EXPECT_EQ(caseOwner.receiver.statuses, (std::vector<Status>{{0, 0}}));
        EXPECT_EQ(ui.BoxTexts(), QStringList{c.box});
        EXPECT_FALSE(link.IsPortOpen());
    }
    auto log = Log();
    ASSERT_FALSE(log.empty());
    // The first entry belongs to the first case. The log keeps the system's own error text, while
    // the box shows a plain sentence.
    EXPECT_EQ(log[0].first, 0);
    EXPECT_TRUE(log[0].second.contains("No such file or directory")) << log[0].second.toStdString();
}

TEST_F(SerialLinkTest, EveryListedRateIsSetAndNonsenseRatesAreRefused)
{
    CPtyPair pty;
    CSerialPortThread link;
    link.SetDevice(pty.SlavePath());
    // No thread runs here, since Open and Close are called directly. 33600 has no speed constant
    // in Linux termios, so it is the rate to watch when the way rates are set changes.
    for (int rate : {1200, 2400, 4800, 9600, 19200, 33600, 38400, 57600, 115200}) {
        link.SetPort(0, rate);
        ASSERT_TRUE(link.Open()) << rate;
        EXPECT_EQ(link.Port().CurrentBaudRate(), rate);
        // The port is opened for exclusive use, so each round has to give it back before the next
        // can open it.
        link.Close();
        EXPECT_FALSE(link.IsPortOpen());
    }
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    for (int rate : {0, -9600}) {
        ui.Clear();
        link.SetPort(0, rate);
        EXPECT_FALSE(link.Open()) << rate;
        EXPECT_EQ(ui.BoxTexts(), QStringList{"RS232init failed"});
        EXPECT_FALSE(link.IsPortOpen());
        // The device itself exists and can be opened, so a refused rate must also leave it closed:
        // both the link and the port beneath it are checked.
        EXPECT_FALSE(link.Port().IsOpen());
    }
}

TEST_F(SerialLinkTest, NoClosedStatusWhenNotificationIsSuppressed)
{
    struct Case {
        const char* name;
        bool keepOwner;
        int suppress;
        bool closedPosted;
    };
    // Suppression is tried with and without an owner, since a missing owner alone would also keep
    // the status from arriving; the second row shows that the setting is enough by itself.
    const Case cases[] = {
        {"program end: no owner, suppressed", false, -1, false},
        {"owner kept, suppressed", true, -1, false},
        {"plain disconnect", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPtyPair pty;
        CTestOwner caseOwner;
        CSerialPortThread link;
        link.SetOwner(&caseOwner);
        link.SetDevice(pty.SlavePath());
        ASSERT_TRUE(link.StartThread());
        ASSERT_TRUE(caseOwner.WaitStatusCount(1));
        if (!c.keepOwner)
            link.SetOwner(nullptr);
        // Set before the stop is requested, because the thread posts its closed status while
        // ending.
        link.SetSuppressNotification(c.suppress);
        link.RequestStop();
        ASSERT_TRUE(link.WaitForEnd(kBoundMs));
        // Without this, the check for a missing status could pass just because the event had not
        // been delivered yet.
        QCoreApplication::sendPostedEvents();  // anything the reader posted is here now
        // One status is the opening alone; two are the opening and the closing.
        EXPECT_EQ(caseOwner.receiver.statuses.size(), c.closedPosted ? 2u : 1u);
    }
}

TEST_F(SerialLinkTest, SendStringPausesAfterEachCharacterOnlyWhenAsked)
{
    CPtyPair pty;
    CSerialPortThread link;
    std::vector<int> pauses;
    // The sleeper replaces the real wait, so the test sees each pause as a number and takes no
    // time over it.
    link.SetSleeper([&](int ms) { pauses.push_back(ms); });
    EXPECT_FALSE(link.SendString("closed", 20));  // port not open: nothing, no pause
    EXPECT_TRUE(pauses.empty());

    Connect(link, pty);
    struct Case {
        const char* text;
        int pauseMs;
        std::vector<int> pauses;
    };
    // A pause follows each character, the last one included: "SetX=1\r\n" has eight characters and
    // gives eight pauses of 20. Zero means that the sleeper is not called at all.
    const Case cases[] = {
        {"\r\n", 0, {}},
        {"\r\n", 30, {30, 30}},
        {"SetX=1\r\n", 20, std::vector<int>(8, 20)},
    };
    for (const Case& c : cases) {
        pauses.clear();
        EXPECT_TRUE(link.SendString(c.text, c.pauseMs));
        EXPECT_EQ(pauses, c.pauses) << c.text << " " << c.pauseMs;
        // Pacing must not change what is sent, so the text is read back whole in each case.
        EXPECT_EQ(pty.Read(std::strlen(c.text)), c.text);
    }
}

TEST_F(SerialLinkTest, SendStringStopsAtALineError)
{
    CPtyPair pty;
    CSerialPortThread link;  // no reader thread: the send sees the hang-up first
    std::vector<int> pauses;
    link.SetSleeper([&](int ms) { pauses.push_back(ms); });
    link.SetDevice(pty.SlavePath());
    ASSERT_TRUE(link.Open());
    // Closing the other side hangs up the line, and the next write on the port fails.
    pty.CloseMaster();
    // A pause comes only after a character that went out, so the empty list below shows that the
    // send stopped at the first one.
    EXPECT_FALSE(link.SendString("abc", 5));
    EXPECT_TRUE(pauses.empty());  // the first character failed; the rest was not tried
}

TEST_F(SerialLinkTest, ACharacterFromAnotherThreadNeverLandsInsideAString)
{
    // An upload's block command goes out paced while the user aborts (Escape) on the GUI
    // thread: the instrument must get the command whole, the Escape before or after it.
    CPtyPair pty;
    CSerialPortThread link;
    std::thread other;
    std::atomic<bool> otherDone{false};
    bool started = false;
    // The sleeper runs on the sending thread between two characters, just where another sender
    // could break in. The flag makes the first pause start the thread and the others do nothing.
    link.SetSleeper([&](int) {
        if (started)
            return;
        started = true;
        other = std::thread([&] {
            // Has to block until the string is complete. If it got through, otherDone would end
            // the wait early and the Escape would turn up behind the first character.
            link.SendChar(27);
            otherDone = true;
        });
        // Gives the other thread every chance to get in between; it must wait instead.
        (void)QTest::qWaitFor([&] { return otherDone.load(); }, 300);
    });
    Connect(link, pty);
    EXPECT_TRUE(link.SendString("uploadData:0,32\r\n", 7));
    // Joined before reading, so that the Escape has surely been written. A pause above zero is
    // needed for the thread to exist at all.
    other.join();
    // 17 characters of the command and then the Escape make 18. It can only come last here,
    // because the thread starts after the first character has gone out.
    EXPECT_EQ(pty.Read(18), "uploadData:0,32\r\n\x1b");
}

TEST_F(SerialLinkTest, PortOpensAgainAfterItWasClosed)
{
    CPtyPair pty;  // the other side stays open, as with the simulator or a virtual port
    CSerialDevice first;
    ASSERT_EQ(first.Open(pty.SlavePath()), 0);
    CSerialDevice other;
    // A specific error is expected, as it is what the "in use by another program" message needs to
    // be told apart from a missing device.
    EXPECT_EQ(other.Open(pty.SlavePath()), EBUSY);  // exclusive while open
    first.Close();
    // The first round follows an explicit Close, the second a close by the destructor: neither may
    // leave the port marked as in use.
    for (int round = 0; round < 2; ++round) {
        CSerialDevice again;
        EXPECT_EQ(again.Open(pty.SlavePath()), 0) << CSerialDevice::Reason(again.ErrorStatus());
        EXPECT_EQ(again.Init(9600), 0);
    }  // the destructor closes as well
}

// --- the simulated instrument ---

const std::string kDefaultHd =
    "<HardwareData DeviceType=\"QMX 64\" SerialNumber=\"640123\" Version=\"2\">"
    "<FirmwareVersion>3.12</FirmwareVersion></HardwareData>\r\n";

TEST_F(SerialLinkTest, SimulatorAnswersLikeTheInstrumentConsole)
{
    // Every exchange ends with a typed 'Z': its echo comes after any answer, so the whole
    // output is known once the 'Z' is back.
    struct Case {
        QStringList args;
        std::string typed;
        std::string expected;
    };
    // Expected text starts with the echo of what was typed. The link's opening Escape does not
    // show, as the simulator does not echo it. GetHD is answered by its data alone, other commands
    // by <Executed/>, even after an <Error>, and an empty line by nothing. In the Escape case
    // "Get" is dropped, so StartLogging is what runs. With --silent the echo stays and the answers
    // are missing.
    const Case cases[] = {
        {{}, "GetHD\r\nZ", "GetHD\r\n" + kDefaultHd + "Z"},
        {{}, "SetLED=1\r\n\r\nZ", "SetLED=1\r\n<Executed/>\r\n\r\nZ"},
        {{}, "SetLED=7\r\nZ", "SetLED=7\r\n<Error>Argument 1 out of range: 7</Error>\r\n<Executed/>\r\nZ"},
        {{}, "Get\x1bStartLogging\r\nZ", "GetStartLogging\r\n<Executed/>\r\nZ"},  // Escape resets the line
        {{}, "SetPressureOffset=10.5\r\nSetTempAlarm=5,X\r\nZ",
         "SetPressureOffset=10.5\r\n<Executed/>\r\nSetTempAlarm=5,X\r\n"
         "<Error>Argument 2 out of range: X</Error>\r\n<Executed/>\r\nZ"},
        {{}, "Frobnicate\r\nZ",
         "Frobnicate\r\n<Error>Unknown command: Frobnicate</Error>\r\n<Executed/>\r\nZ"},
        {{"--silent"}, "GetHD\r\nStartLogging\r\nZ", "GetHD\r\nStartLogging\r\nZ"},
        {{"--hd-nested", "--device-type", "QMX 65", "--hd-version", "3", "--serial", "7", "--firmware", "4.0"},
         "GetHD\r\nZ",
         "GetHD\r\n<Reply><HardwareData DeviceType=\"QMX 65\" SerialNumber=\"7\" Version=\"3\">"
         "<FirmwareVersion>4.0</FirmwareVersion></HardwareData></Reply>\r\nZ"},
        {{"--version", "4"}, "GetHD\r\nZ",  // the older spelling of --hd-version
         "GetHD\r\n<HardwareData DeviceType=\"QMX 64\" SerialNumber=\"640123\" Version=\"4\">"
         "<FirmwareVersion>3.12</FirmwareVersion></HardwareData>\r\nZ"},
        {{"--hd-malformed"}, "GetHD\r\nZ",
         "GetHD\r\n<HardwareData DeviceType=\"QMX 64\" SerialNumber=\"640123\" Version=\"2\">"
         "<FirmwareVersion>3.12</Firmware></HardwareData>\r\nZ"},
        {{"--baud", "115200"}, "GetHD\r\nZ", "GetHD\r\n" + kDefaultHd + "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " " + Quoted(c.typed));
        CSimulator sim(c.args);
        ASSERT_TRUE(sim.Started()) << "qmx64-sim did not start from $QM_BIN_DIR";
        CTestOwner caseOwner;
        CSerialPortThread link;
        link.SetOwner(&caseOwner);
        link.SetDevice(sim.Path().toStdString());
        ASSERT_TRUE(link.StartThread());
        ASSERT_TRUE(caseOwner.WaitStatusCount(1));
        ASSERT_TRUE(link.SendString(c.typed.c_str(), 0));
        // Only an EXPECT, so that on a timeout the comparison below still shows how much had
        // arrived and the simulator is still stopped.
        EXPECT_TRUE(caseOwner.WaitReceived([](const std::string& r) { return !r.empty() && r.back() == 'Z'; }));
        EXPECT_EQ(Quoted(caseOwner.Received()), Quoted(c.expected));
        // The link ends before the simulator does; the other way round it would end through a
        // hang-up, which is the next test's subject.
        link.RequestStop();
        EXPECT_TRUE(link.WaitForEnd(kBoundMs));
        EXPECT_TRUE(sim.Stop());
    }
}

TEST_F(SerialLinkTest, SimulatorThatGoesAwayEndsTheLinkLikeADisconnect)
{
    CSerialPortThread link;
    // The process id in the name keeps test programs running at the same time from using the same
    // link.
    QString linkPath = QDir::temp().filePath(QStringLiteral("qmx64-sim-test-%1").arg(QCoreApplication::applicationPid()));
    CSimulator sim({"--link", linkPath});
    ASSERT_TRUE(sim.Started()) << "qmx64-sim did not start from $QM_BIN_DIR";
    Connect(link, linkPath.toStdString());
    EXPECT_EQ(link.DevicePath(), linkPath.toStdString());

    // Ends the simulator while the link is open; nobody calls RequestStop, so the link has to
    // notice by itself.
    ASSERT_TRUE(sim.Stop(/*bySignal=*/true));
    EXPECT_FALSE(QFileInfo::exists(linkPath));  // the simulator removed its link
    ASSERT_TRUE(owner.WaitStatusCount(2));
    // The owner gets the same closed status as after a requested stop and needs no separate
    // handling for a lost device.
    EXPECT_EQ(owner.receiver.statuses[1], Status(0, 0));
    EXPECT_FALSE(link.IsPortOpen());
    auto log = Log();
    // The loss is written to the log once, under the path the user configured and not the
    // pseudo-terminal behind it. No box appears, unlike when opening fails.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 0);
    EXPECT_TRUE(log[0].second.contains(linkPath)) << log[0].second.toStdString();
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    // The same object connects again once the instrument is back.
    CSimulator again;
    ASSERT_TRUE(again.Started());
    link.SetDevice(again.Path().toStdString());
    // The thread ended by itself, without a WaitForEnd from the test, and the object must still be
    // able to start a new one.
    ASSERT_TRUE(link.StartThread());
    // The owner keeps counting across connections: opened, closed, and now opened again as the
    // third status.
    ASSERT_TRUE(owner.WaitStatusCount(3));
    EXPECT_EQ(owner.receiver.statuses[2], Status(0, 1));
}

TEST_F(SerialLinkTest, ConnectDisconnectConnectAndASecondProgramAgainstTheSimulator)
{
    CSimulator sim;
    ASSERT_TRUE(sim.Started()) << "qmx64-sim did not start from $QM_BIN_DIR";
    const std::string path = sim.Path().toStdString();
    CSerialPortThread link;
    Connect(link, path, 115200);
    for (int round = 0; round < 2; ++round) {
        link.RequestStop();  // Disconnect
        ASSERT_TRUE(link.WaitForEnd(kBoundMs));
        ASSERT_TRUE(link.StartThread());  // Connect again
        // Each round adds a closed and an opened status to the first one, so the opening is status
        // 3 in round 0 and status 5 in round 1.
        const size_t opened = 3 + 2 * static_cast<size_t>(round);
        ASSERT_TRUE(owner.WaitStatusCount(opened));
        EXPECT_EQ(owner.receiver.statuses[opened - 1], Status(0, 1)) << ui.BoxTexts().join('|').toStdString();
        ASSERT_TRUE(link.SendString("GetHD\r\n", 0));
        // Received text piles up over the rounds, so round 1 has to see a second answer; the first
        // one, still in the text, does not count as proof.
        EXPECT_TRUE(owner.WaitReceived([&](const std::string& r) { return CountOf(r, "</HardwareData>") > round; }));
    }
    // The first link must let go of the port before the second one opens it, as the port is held
    // exclusively.
    link.RequestStop();
    ASSERT_TRUE(link.WaitForEnd(kBoundMs));

    // A second program start against the still running simulator.
    CTestOwner secondOwner;
    // A fresh link and a fresh owner stand for a newly started program: nothing is carried over
    // from the first link but the simulator's own state.
    CSerialPortThread second;
    second.SetOwner(&secondOwner);
    second.SetDevice(path);
    ASSERT_TRUE(second.StartThread());
    ASSERT_TRUE(secondOwner.WaitStatusCount(1));
    EXPECT_EQ(secondOwner.receiver.statuses[0], Status(0, 1));
    // Covers the whole test, the reconnects of the first link included.
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
    second.RequestStop();
    EXPECT_TRUE(second.WaitForEnd(kBoundMs));
}

// The suite may run as root, which the kernel lets past device permissions and a tty's
// exclusive mode: the tests that open devices run again as an ordinary user.
TEST(UnprivilegedUser, DeviceTestsPassAsAnOrdinaryUser)
{
    UnprivilegedRun run;
    // The filter leaves this test out, so the second run does not start a third. Tests that need
    // real permission or exclusive-use checks have to match one of these patterns to be run as an
    // ordinary user.
    if (!RunAsUnprivilegedUser("SerialLinkTest.*:PortTable.PortHeld*:PortTable.DeviceWithoutPermission*:DeviceWatcher.*", run))
        GTEST_SKIP() << "not running as root, or no setpriv: the tests above ran as this user";
    EXPECT_EQ(run.status, 0) << run.output;
    // The summary line is printed at the end of a run, so finding it shows that the second run got
    // that far; the exit status tells whether its tests failed.
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
    // A simulator or file that user cannot reach shows as skipped tests, not failed ones.
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

} // namespace
