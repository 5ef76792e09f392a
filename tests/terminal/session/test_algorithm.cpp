// The terminal window with a fake serial link: start-up, key routing, command enabling,
// received characters from the reader thread, link status, paste, configure and cleanup.
#include "terminal/session/Algorithm.h"
#include "terminal/session/CorvaneEdit.h"
#include "support/CorvaneSettings.h"
#include "support/ProfileFile.h"
#include "support/ThreadBase.h"
#include "ManualClock.h"
#include "ScriptedUI.h"
#include "terminal/res/resource.h"
#include "FakeSerialLink.h"

#include <QApplication>
#include <QClipboard>
#include <functional>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

// The frame around the window, where the window posts its WM_COMMAND.
struct RecordingFrame : CMessageWindow<QWidget> {
    // Kept in arrival order and not cleared while the frame lives, so a test that needs a fresh
    // list makes a new frame.
    std::vector<CRecordingReceiver::Message> messages;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Every message is recorded and answered with 1 without reaching the base class, so a
        // posted command is only noted here and never carried out. Tests run commands themselves
        // through OnCommand.
        messages.push_back({message, wParam, lParam});
        return 1;
    }
};

// What the main window hears from the terminal and its session.
struct FakeHost {
    // Stands in for the command panel; it gets WM_COMMAND_SET_STATE when the session reports that
    // the link has closed.
    CRecordingReceiver commandPanel;
    int focusCommandPanel = 0;
    // Pane number and text of each status change, oldest first, so back() is what the status bar
    // would show last.
    std::vector<std::pair<int, QString>> statusTexts;

    // Has to run after the window is created but before WM_ALGORITHM_FINAL_CONSTRUCT, or signals
    // raised during start-up would be missed. The lambdas hold a pointer to this host, so it has
    // to outlive the window.
    void Listen(CAlgorithm* alg)
    {
        QObject::connect(alg, &CAlgorithm::focusCommandPanel, [this] { ++focusCommandPanel; });
        QObject::connect(&alg->Session(), &CTerminalSession::statusText,
                         [this](int pane, const QString& text) { statusTexts.emplace_back(pane, text); });
        // The message is posted, not sent, so it shows up in the panel's list only once events are
        // processed.
        QObject::connect(&alg->Session(), &CTerminalSession::linkClosed,
                         [this] { PostMsg(&commandPanel, WM_COMMAND_SET_STATE, 0, 0); });
    }
};

// Plays the command processor. Bytes come in on the reader thread while the test reads them on the
// GUI thread, so both sides take the mutex and Chars() hands out a copy.
struct RecordingSink : IReceivedBytesSink {
    std::mutex m;
    std::string chars;
    void OnReceivedBytes(const char* data, std::size_t n) override
    {
        std::lock_guard lock(m);
        chars.append(data, n);
    }
    std::string Chars()
    {
        std::lock_guard lock(m);
        return chars;
    }
};

// Builds a terminal window inside a recording frame, with settings in a temporary folder and a
// fake link from the link factory. A test first writes settings if it needs them, then calls
// Construct(), and Connect() if it needs a running reader. Member order matters: captureFile is
// initialised from config, and host is declared before frame so that it is destroyed after it.
struct AlgorithmFixture : ::testing::Test {
    QTemporaryDir config;
    CScriptedUI ui;
    CManualClock clock;  // no command times out on its own
    QString captureFile = config.filePath("session.cap");
    FakeHost host;
    // Not owned: the factory gives the link away and keeps this pointer for the tests. It is valid
    // only while the session holds that link, and each new link overwrites it.
    CFakeSerialLink* link = nullptr;
    // When false the factory returns null and leaves the link pointer as it was.
    bool createLink = true;
    std::unique_ptr<RecordingFrame> frame;
    CAlgorithm* alg = nullptr;

    void SetUp() override
    {
        // Set before any settings are read or written, so that the tests work on a configuration
        // folder of their own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        SetSerialLinkFactory([this](int) -> std::unique_ptr<ISerialLink> {
            if (!createLink)
                return nullptr;
            auto l = std::make_unique<CFakeSerialLink>();
            link = l.get();
            return l;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the host and the other members its signals refer to still
        // exist. The factory and the configure runner are global and capture test data, so they
        // are removed before the next test.
        frame.reset();
        SetSerialLinkFactory(nullptr);
        CAlgorithm::SetConfigureRunner(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
    }
    // A null argument leaves its key out of the file altogether, which is how a setting that was
    // never configured is simulated.
    void WriteSerial(const char* baud, const char* port)
    {
        const QString ini = CorvaneIniPath();
        if (baud)
            WritePrivateProfileString("SerialPortSettings", "BaudRate", QString::fromLatin1(baud), ini);
        if (port)
            WritePrivateProfileString("SerialPortSettings", "Port", QString::fromLatin1(port), ini);
    }
    // The listeners are attached before the final construct message. That message is sent, so
    // start-up has run by the time this returns; the command it posts to the frame still waits in
    // the queue.
    void Construct()
    {
        frame = std::make_unique<RecordingFrame>();
        alg = new CAlgorithm(frame.get());
        host.Listen(alg);
        alg->resize(480, 300);
        frame->show();
        SendMsg(alg, WM_ALGORITHM_FINAL_CONSTRUCT, 0, 0);
    }
    std::vector<WPARAM> CommandsPosted()
    {
        // Start-up posts its command, so the queue has to be emptied before the recorded messages
        // are searched.
        QCoreApplication::processEvents();
        std::vector<WPARAM> ids;
        for (const auto& m : frame->messages)
            if (m.message == WM_COMMAND)
                ids.push_back(m.wParam);
        return ids;
    }
    // Starts the connection and runs the event loop until the title reports it. Callers wrap this
    // in ASSERT_NO_FATAL_FAILURE, since a failed wait only leaves this function and not the test.
    void Connect()
    {
        alg->OnCommand(ID_SERIAL_CONNECT);
        QTRY_VERIFY_WITH_TIMEOUT(frame->windowTitle().startsWith("Serial Port - COMM"), 10000);
    }
};

TEST_F(AlgorithmFixture, StartUpConnectsOnlyWithPortAndBaudRateConfigured)
{
    // A missing or non-numeric value leads to the configure command; only the last row, with both
    // values usable, leads to connect.
    struct Case {
        const char* baud;
        const char* port;
        UINT expected;
    } cases[] = {
        {nullptr, nullptr, ID_SERIAL_CONFIGURE},
        {"19200", nullptr, ID_SERIAL_CONFIGURE},
        {nullptr, "2", ID_SERIAL_CONFIGURE},
        {"abc", "2", ID_SERIAL_CONFIGURE},
        {"19200", "2", ID_SERIAL_CONNECT},
    };
    for (const Case& c : cases) {
        // Without this a row would inherit values from the one before: the 19200 of the second row
        // would complete the port of the third and turn the expected configure into a connect.
        QFile::remove(CorvaneIniPath());
        WriteSerial(c.baud, c.port);
        Construct();
        EXPECT_TRUE(alg->IsConstructed());
        EXPECT_EQ(CommandsPosted(), std::vector<WPARAM>{c.expected}) << (c.baud ? c.baud : "-") << " " << (c.port ? c.port : "-");
        frame.reset();
    }
}

TEST_F(AlgorithmFixture, TypedKeysAreRoutedAndNothingIsShownLocally)
{
    // No port is configured and Connect() is not called; the fake link records what is sent all
    // the same.
    Construct();
    CCorvaneEdit* display = alg->Display();
    ASSERT_NE(display, nullptr);
    display->setFocus();
    QTest::keyClicks(display, "A");
    QTest::keyClick(display, Qt::Key_Escape);
    QTest::keyClick(display, Qt::Key_Backspace);
    QTest::keyClick(display, Qt::Key_Return);
    QTest::keyClick(display, Qt::Key_Tab);
    // Return goes out as CR LF and Backspace as a plain \b. Tab is missing here because it moves
    // the focus to the command panel, which the count of 1 below confirms.
    EXPECT_EQ(link->Sent(), std::string("A\x1b\b\r\n"));
    EXPECT_EQ(link->Pauses(), std::vector<int>{30});
    EXPECT_EQ(host.focusCommandPanel, 1);
    EXPECT_TRUE(display->Text().isEmpty());
}

TEST_F(AlgorithmFixture, CommandEnabling)
{
    using E = std::optional<bool>;
    // CommandEnabled has three answers: enabled, disabled, or no value, meaning that it leaves the
    // command's state alone. Without a link, disconnect and configure get no value, while connect
    // is disabled.
    const E on = true, off = false, alone = std::nullopt;
    struct Case {
        bool haveLink, open;
        int flags;
        E paste, upload, connect, disconnect, configure;
    } cases[] = {
        {true, false, 0, on, on, on, off, on},
        {true, true, 0, on, on, off, on, off},
        {true, false, CCommandProcessor::FLAG_COMMAND_IN_PROGRESS, off, off, off, off, on},
        {true, true, CCommandProcessor::FLAG_UPLOAD_RUNNING, off, off, off, on, off},
        {false, false, 0, on, on, off, alone, alone},
        {false, false, CCommandProcessor::FLAG_REPORT_HANDLING, off, off, off, alone, alone},
    };
    // A running command, upload or report disables paste, upload and connect. Disconnect and
    // configure ignore those flags and follow the link: open allows only disconnect, closed allows
    // only configure.
    for (const Case& c : cases) {
        createLink = c.haveLink;
        // Cleared because a factory that returns null does not touch it, and the check after
        // Construct() would otherwise use the link of the previous row's window.
        link = nullptr;
        Construct();
        if (link)
            link->SetOpen(c.open);
        // CommandFlags() returns a reference, so the test can force a state without running a real
        // command.
        alg->Session().CommandFlags() = c.flags;
        EXPECT_EQ(alg->CommandEnabled(ID_EDIT_PASTE), c.paste);
        EXPECT_EQ(alg->CommandEnabled(ID_UPLOAD), c.upload);
        EXPECT_EQ(alg->CommandEnabled(ID_SERIAL_CONNECT), c.connect);
        EXPECT_EQ(alg->CommandEnabled(ID_SERIAL_DISCONNECT), c.disconnect);
        EXPECT_EQ(alg->CommandEnabled(ID_SERIAL_CONFIGURE), c.configure);
        for (UINT always : {ID_COMMAND_ABORT, ID_CAPTURE})
            EXPECT_EQ(alg->CommandEnabled(always), on);
        alg->Session().CommandFlags() = 0;
        frame.reset();
    }
}

TEST_F(AlgorithmFixture, ReceivedCharactersReachDisplayProcessorAndCaptureInOrder)
{
    // Ports are stored counting from 0, so port 2 appears in the title as COMM 3.
    WriteSerial("19200", "2");
    Construct();
    RecordingSink processor;
    alg->Session().SetCommandProcessor(&processor);
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Serial Port - COMM 3, Baud Rate 19200"));
    EXPECT_EQ(link->m_nPort, 2);
    EXPECT_EQ(link->m_nBaud, 19200);

    // The connection starts the identification, so a command is already in progress.
    EXPECT_EQ(link->Sent(), "\x1bGetHD\r\n");
    link->Feed("<a>\r\n");
    // Each batch has to be delivered before the flags change, because the flags decide on arrival
    // whether the processor gets the bytes. "<a>" and "cd" arrive with a command in progress and
    // reach it; "<b>" arrives with none and goes to the display alone.
    ASSERT_TRUE(RunUntilDelivered(*link, 10000));
    alg->Session().CommandFlags() = 0;
    link->Feed("<b>");
    ASSERT_TRUE(RunUntilDelivered(*link, 10000));
    alg->Session().CommandFlags() = CCommandProcessor::FLAG_COMMAND_IN_PROGRESS;
    // The answer to the file dialog has to be queued before the command that opens it.
    ui.QueueFile(captureFile);
    alg->OnCommand(ID_CAPTURE);
    ASSERT_EQ(alg->Session().Capture().GetState(), CCapture::Capturing);
    EXPECT_EQ(host.statusTexts.back(), std::make_pair(3, QStringLiteral("Capturing to session.cap.")));
    link->Feed("cd");
    ASSERT_TRUE(RunUntilDelivered(*link, 10000));
    EXPECT_EQ(alg->Display()->Text(), QStringLiteral("<a>\n<b>cd"));
    EXPECT_EQ(processor.Chars(), "<a>\r\ncd");

    // Hidden bytes are captured all the same; the end of the capture shows them again.
    alg->Session().SetDisplayCharacters(false);
    // The file receives the raw bytes, so it ends up with "cd" and "hidden\r\n" including the LF,
    // although the display drops line feeds and shows none of this batch.
    link->Feed("hidden\r\n");
    ASSERT_TRUE(RunUntilDelivered(*link, 10000));
    EXPECT_EQ(alg->Display()->Text(), QStringLiteral("<a>\n<b>cd"));
    alg->OnCommand(ID_CAPTURE);
    EXPECT_EQ(alg->Session().Capture().GetState(), CCapture::Off);
    EXPECT_TRUE(alg->Session().DisplayCharacters());
    EXPECT_EQ(host.statusTexts.back(), std::make_pair(3, QString()));
    QFile file(captureFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("cdhidden\r\n"));

    alg->OnCommand(ID_SERIAL_DISCONNECT);
    QTRY_COMPARE_WITH_TIMEOUT(frame->windowTitle(), QStringLiteral("Serial Port - Not Connected"), 10000);
    // The panel is told by a posted message, which follows the title.
    QTRY_VERIFY_WITH_TIMEOUT(!host.commandPanel.messages.empty(), 10000);
    EXPECT_EQ(host.commandPanel.messages.back().message, WM_COMMAND_SET_STATE);
    EXPECT_EQ(host.commandPanel.messages.back().wParam, 0u);
}

TEST_F(AlgorithmFixture, ManyCharactersArriveWithoutLossOrReordering)
{
    // The burst uses only the codes 33 to 122, which are shown unchanged, so text and bytes can be
    // compared directly. The repeating run of 90 characters makes a lost or swapped one visible.
    WriteSerial("115200", "0");
    Construct();
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::string burst;
    for (int i = 0; i < 5000; ++i)
        burst += static_cast<char>('!' + i % 90);
    link->Feed(burst);
    ASSERT_TRUE(RunUntilDelivered(*link, 10000));
    EXPECT_EQ(alg->Display()->Text(), QString::fromLatin1(burst.c_str()));
}

TEST_F(AlgorithmFixture, ReaderNeverWaitsForTheWindowAndTheDisplayCatchesUpInOrder)
{
    WriteSerial("115200", "0");
    Construct();
    ASSERT_NO_FATAL_FAILURE(Connect());
    RecordingSink processor;
    alg->Session().SetCommandProcessor(&processor);
    alg->Session().CommandFlags() = CCommandProcessor::FLAG_COMMAND_IN_PROGRESS;
    // More than the display keeps, so it trims on the way as well.
    std::string burst;
    // Every 50th character is a CR, which the display shows as a line break and counts as one
    // character.
    for (int i = 0; i < 40000; ++i)
        burst += i % 50 == 49 ? '\r' : static_cast<char>('!' + i % 90);
    // WaitDelivered is used here instead of RunUntilDelivered because it leaves the window's
    // events unhandled.
    link->Feed(burst);
    // The GUI thread handles nothing while the reader delivers every byte, and the processor
    // has each of them on the reader thread in order.
    ASSERT_TRUE(link->WaitDelivered(10000));
    EXPECT_EQ(processor.Chars(), burst);
    EXPECT_TRUE(alg->Display()->toPlainText().isEmpty()) << "nothing can have been inserted yet";
    alg->Session().CommandFlags() = 0;

    // The window then inserts what arrived at its own pace.
    const int threshold = alg->Display()->TrimThreshold();
    // Repeats the display's trimming rule to work out the expected text. With a threshold of 700,
    // the 701st character removes the oldest 350, sets the count to 350 and is then appended, so
    // the text holds 351 characters while the count says 350.
    std::string shown;
    int added = 0;
    for (char c : burst) {
        if (++added > threshold) {
            added = threshold / 2;
            shown.erase(0, static_cast<size_t>(threshold / 2));
        }
        shown += c == '\r' ? '\n' : c;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return alg->Display()->AddedCount() == added; }, 10000));
    EXPECT_EQ(alg->Display()->Text(), QString::fromLatin1(shown.c_str()));
}

TEST_F(AlgorithmFixture, CleanupStopsAReaderWhileTheWindowHandlesNothing)
{
    WriteSerial("9600", "0");
    Construct();
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Emptied so that the final check sees only what Cleanup() itself might cause.
    host.commandPanel.messages.clear();
    // The GUI thread handles nothing from here on.
    link->Feed(std::string(1000, 'z'));
    alg->Cleanup();
    EXPECT_TRUE(alg->WaitForLinkEnd(10000));
    EXPECT_EQ(link->m_nSuppress.load(), -1);
    // Gives a posted status message the chance to arrive; without this the list would be empty in
    // any case.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.commandPanel.messages.empty()) << "no status is posted at program end";
}

TEST_F(AlgorithmFixture, PasteSendsTheClipboardWithWindowsLineEndsUnlessACommandRuns)
{
    Construct();
    // One line ends in a bare LF and the other in CR LF; both have to go out as CR LF, without a
    // second CR on the latter.
    QApplication::clipboard()->setText(QStringLiteral("Set=1\nGet\r\n"));
    alg->Session().CommandFlags() = CCommandProcessor::FLAG_COMMAND_IN_PROGRESS;
    alg->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(link->Sent(), "");
    alg->Session().CommandFlags() = 0;
    alg->OnCommand(ID_EDIT_PASTE);
    // The first character at once; the rest paced by the window's timer, which leaves the
    // window free meanwhile.
    EXPECT_EQ(link->Sent(), "S");
    QTRY_COMPARE_WITH_TIMEOUT(link->Sent(), std::string("Set=1\r\nGet\r\n"), QM_DEFAULT_WAIT_MS);
    EXPECT_FALSE(alg->Session().GetState() == CTerminalSession::State::Pasting);
}

TEST_F(AlgorithmFixture, DuringAPasteKeysFollowItAndNothingElseStarts)
{
    Construct();
    link->SetOpen(true);
    QApplication::clipboard()->setText(QStringLiteral("SetA=1\nSetB=2\n"));
    // Each action runs right after the paste command, before any timer event is handled, so only
    // the "S" has gone out by then. That is why the abort row expects "S" followed directly by ESC
    // CR LF.
    struct Case {
        const char* name;
        std::function<void()> during;
        std::string sent;
    } cases[] = {
        // Typed keys wait behind the pasted text, whole lines stay whole.
        {"typed", [&] { alg->OnTerminalKey('x', 1); alg->OnTerminalKey(13, 1); }, "SetA=1\r\nSetB=2\r\nx\r\n"},
        // Abort stops the instrument; the rest of the paste is not sent after it.
        {"abort", [&] { alg->OnCommand(ID_COMMAND_ABORT); }, "S\x1b\r\n"},
        // A second paste follows the first.
        {"paste", [&] { alg->OnCommand(ID_EDIT_PASTE); }, "SetA=1\r\nSetB=2\r\nSetA=1\r\nSetB=2\r\n"},
    };
    for (const Case& c : cases) {
        // The link keeps everything sent since it was created, so each row compares only what was
        // added after this position.
        const size_t from = link->Sent().size();
        alg->OnCommand(ID_EDIT_PASTE);
        ASSERT_TRUE(alg->Session().GetState() == CTerminalSession::State::Pasting) << c.name;
        // No command of the panel and no upload starts in the middle of the text.
        EXPECT_TRUE(alg->Session().Busy()) << c.name;
        EXPECT_EQ(alg->CommandEnabled(ID_UPLOAD), std::optional<bool>(false)) << c.name;
        c.during();
        QTRY_VERIFY_WITH_TIMEOUT(alg->Session().GetState() != CTerminalSession::State::Pasting, QM_DEFAULT_WAIT_MS);
        EXPECT_EQ(link->Sent().substr(from), c.sent) << c.name;
        EXPECT_FALSE(alg->Session().Busy()) << c.name;
    }
}

TEST_F(AlgorithmFixture, TheCommandLineGoesOutPacedWithoutHoldingTheWindow)
{
    // A long text value: 20 ms after each of its characters would hold the window for seconds.
    Construct();
    link->SetOpen(true);
    // 11 + 150 + 2 = 163 characters, which at 20 ms each take about 3.3 seconds.
    const std::string line = "SetComment=" + std::string(150, '7') + "\r\n";
    for (const bool abort : {false, true}) {
        const size_t from = link->Sent().size();
        ASSERT_TRUE(alg->Session().ExecuteCommandString(QString::fromStdString(line))) << abort;
        EXPECT_EQ(link->Sent().substr(from), "S") << "the rest follows from the timer";
        EXPECT_TRUE(alg->Session().Busy());
        if (abort) {
            alg->OnCommand(ID_COMMAND_ABORT);
            EXPECT_EQ(link->Sent().substr(from), "S\x1b\r\n") << "nothing more of the line after Abort";
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(link->Sent().substr(from), line, QM_DEFAULT_WAIT_MS);
        }
        EXPECT_FALSE(alg->Session().GetState() == CTerminalSession::State::Pasting);
        alg->Session().CommandFlags() = 0;  // the instrument's reply would end the command
    }
}

TEST_F(AlgorithmFixture, ConfigureStoresTheChoiceAndReconnects)
{
    Construct();
    int offeredPort = 0, offeredBaud = 0;
    // Takes the place of the dialog: port and baud come in as the current settings, -1 when none
    // are stored, and go out as the choice. Returning true accepts it.
    CAlgorithm::SetConfigureRunner([&](QWidget*, int& port, int& baud, QString& device) {
        offeredPort = port;
        offeredBaud = baud;
        port = 1;
        baud = 57600;
        device = QStringLiteral("/dev/ttyFAKE1");
        return true;
    });
    alg->OnCommand(ID_SERIAL_CONFIGURE);
    EXPECT_EQ(offeredPort, -1);
    EXPECT_EQ(offeredBaud, -1);
    const SSerialPortSettings stored = ReadSerialPortSettings();
    EXPECT_EQ(stored.nPortIndex, 1);
    EXPECT_EQ(stored.nBaudRate, 57600);
    EXPECT_EQ(stored.strDevice, QStringLiteral("/dev/ttyFAKE1"));
    // One start without a separate connect command shows that accepting the choice connects by
    // itself.
    EXPECT_EQ(link->m_nStarts, 1);
    EXPECT_EQ(link->m_strDevice, "/dev/ttyFAKE1");
    QTRY_COMPARE_WITH_TIMEOUT(frame->windowTitle(), QStringLiteral("Serial Port - COMM 2, Baud Rate 57600"), 10000);

    // Cancel changes nothing.
    CAlgorithm::SetConfigureRunner([](QWidget*, int&, int&, QString&) { return false; });
    alg->OnCommand(ID_SERIAL_DISCONNECT);
    // The link has to be down before the cancelled configure is tried; a reconnect would then
    // raise the start count to 2.
    ASSERT_TRUE(link->WaitForEnd(10000));
    alg->OnCommand(ID_SERIAL_CONFIGURE);
    EXPECT_EQ(link->m_nStarts, 1);
}

TEST_F(AlgorithmFixture, UploadThatCannotStartIsReportedInTheStatusBar)
{
    // A worker that can be created and finishes at once, for the case in which the upload does
    // start.
    struct Busy : QMSockets::CThreadBase {
        unsigned ThreadFunction() override { return 0; }
    };
    Construct();
    alg->Session().SetUploadFactory([] { return nullptr; });
    alg->OnCommand(ID_UPLOAD);  // no worker can be made
    ASSERT_EQ(host.statusTexts.size(), 1u);
    EXPECT_EQ(host.statusTexts[0], std::make_pair(0, QStringLiteral("Failed to start upload.")));

    alg->Session().SetUploadFactory([] { return std::make_unique<Busy>(); });
    alg->OnCommand(ID_UPLOAD);
    // Still the one message from the failed attempt, so a successful start adds no text.
    EXPECT_EQ(host.statusTexts.size(), 1u);
}

} // namespace
