// Corvane as a whole against an instrument on a pseudo-terminal: the real application, main
// window and serial link, with qmx64-sim (or the test itself) as the instrument. Settings live
// in a temporary configuration folder; command files in a temporary start directory.
#include "LiveCorvane.h"
#include "terminal/res/resource.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

struct LiveSessionFixture : LiveCorvane {
    void Start(const QStringList& args = {})
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance(args));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetAlgorithm() && Alg()->IsConstructed(), kBoundMs);
    }
    void WriteCommandFile(const QString& name)
    {
        QFile f(work.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\r\n<CommandSet/>\r\n");
    }

    QString Title() { return Frame()->SerialFrame()->windowTitle(); }
    QString Shown() { return Alg()->Display()->Text(); }
    int PanelCount(UINT message, WPARAM w, LPARAM l)
    {
        return panelMessages.Count(message, w, l);
    }
    // The capture file without the barrier bytes that may or may not have reached it.
    QByteArray CapturedBetween(const QString& file, char first, char last)
    {
        QByteArray got = ReadFile(file);
        if (got.startsWith(first))
            got.remove(0, 1);
        if (got.endsWith(last))
            got.chop(1);
        return got;
    }
    int Finished() { return PanelCount(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1)); }
    QString ConnectedTitle(const QString& device)
    {
        return QStringLiteral("Serial Port - COMM 1 (%1), Baud Rate 115200").arg(device);
    }
    void Type(const char* keys) { QTest::keyClicks(Alg()->Display(), keys); }
    // Everything the instrument sent before is through once a typed character comes back;
    // Escape then clears it from the instrument's input line.
    void Barrier(const char* key)
    {
        Type(key);
        QTRY_VERIFY_WITH_TIMEOUT(Shown().endsWith(key), kBoundMs);
        QTest::keyClick(Alg()->Display(), Qt::Key_Escape);
    }
    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

#undef REQUIRE_SIMULATOR  // one of its own (the unity build puts the live tests together)
#define REQUIRE_SIMULATOR(...) ASSERT_NO_FATAL_FAILURE(StartSimulatorAsCom1(__VA_ARGS__))

TEST_F(LiveSessionFixture, IdentificationOutcomes)
{
    // The start directory's command file comes first; without one, the one next to the
    // program (this test's folder, build/bin, holds QMX_64_2_CommandSet.XML as Corvane's does).
    const QString nextToProgram = QCoreApplication::applicationDirPath() + "/QMX_64_2_CommandSet.XML";
    const QString inStart = work.path() + "/QMX_64_2_CommandSet.XML";
    struct Case {
        const char* what;
        QStringList simArgs;
        bool fileThere;
        const char* deviceType;  // expected identity ("" = none)
        const char* version;
        QString commandFile;     // the path taken, or named in the box
        bool panelLoads;
        bool box;
    } cases[] = {
        {"answer with file", {}, true, "QMX 64", "2", inStart, true, false},
        {"answer, file only next to the program", {}, false, "QMX 64", "2", nextToProgram, true, false},
        {"answer, file in no place", {"--hd-version", "9"}, false, "QMX 64", "9",
         work.path() + "/QMX_64_9_CommandSet.XML", false, true},
        {"nested HardwareData", {"--hd-nested"}, true, "", "", QString(), false, false},
    };
    if (!QFileInfo(nextToProgram).isFile())
        GTEST_SKIP() << "the build did not put the command file next to the tests";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(inStart);
        if (c.fileThere)
            WriteCommandFile("QMX_64_2_CommandSet.XML");
        REQUIRE_SIMULATOR(c.simArgs);
        ui.Clear();
        panelMessages.Clear();
        ASSERT_NO_FATAL_FAILURE(Start());
        QTRY_COMPARE_WITH_TIMEOUT(Title(), ConnectedTitle(sim->Path()), kBoundMs);

        // The GetHD command ends with its reply (report 201), whether or not it identifies.
        CCommandProcessor* proc = Alg()->Session().Processor();
        QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().CommandFlags() == 0 && proc->Request().m_bCompleted, kBoundMs);
        EXPECT_EQ(proc->Request().m_nParseResult.load(), REPORT_IDENTIFICATION);
        QCoreApplication::processEvents();

        const CInstrumentIdentity& id = Alg()->Session().Identification().Identity();
        EXPECT_STREQ(id.szDeviceType, c.deviceType);
        if (*c.deviceType) {
            EXPECT_STREQ(id.szVersion, c.version);
            EXPECT_STREQ(id.szSerialNumber, "640123");
            EXPECT_STREQ(Alg()->Session().Identification().GetFirmwareVersion(), "3.12");
            EXPECT_EQ(QString::fromLocal8Bit(Alg()->Session().Identification().GetCommandFilePath()), c.commandFile);
        }
        QTRY_COMPARE_WITH_TIMEOUT(PanelCount(WM_COMMAND_SET_STATE, 1, 1), c.panelLoads ? 1 : 0, kBoundMs);
        EXPECT_EQ(Frame()->GetCommandPanel()->Tree()->topLevelItemCount(), c.panelLoads ? 1 : 0);
        if (c.box) {
            ASSERT_EQ(ui.BoxTexts().size(), 1);
            EXPECT_EQ(ui.BoxTexts()[0], "Failed to find command file:\n\n\t" + c.commandFile + ".");
        } else {
            EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
        }
        app.reset();
        sim.reset();
    }
}

TEST_F(LiveSessionFixture, SilentInstrumentFallsBackToTheCommandLineAfterTheTimeOut)
{
    REQUIRE_SIMULATOR({"--silent"});
    WriteCommandFile("X_CommandSet.XML");
    ASSERT_NO_FATAL_FAILURE(Start({"/DeviceType=X"}));
    QTRY_COMPARE_WITH_TIMEOUT(Title(), ConnectedTitle(sim->Path()), kBoundMs);
    ASSERT_TRUE(Alg()->Session().CommandFlags() & CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);
    // The instrument only echoes "GetHD"; then it stays silent and the time-out ends the command.
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("GetHD"), kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT((clock.Advance(1000), PanelCount(WM_COMMAND_SET_STATE, 1, 1) == 1), kBoundMs);
    EXPECT_EQ(Alg()->Session().Processor()->Request().m_nParseResult.load(), REPORT_TIMED_OUT);
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_STREQ(Alg()->Session().Identification().Identity().szDeviceType, "X");
    EXPECT_EQ(QString::fromLocal8Bit(Alg()->Session().Identification().GetCommandFilePath()), work.path() + "/X_CommandSet.XML");
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(LiveSessionFixture, CommandRunsToExecutedAndALiveCaptureIsByteExact)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Identification().Identity().szDeviceType[0] != '\0' && Alg()->Session().CommandFlags() == 0, kBoundMs);
    CCommandProcessor* proc = Alg()->Session().Processor();

    // A command line as the command panel sends it.
    int finished = Finished();
    ASSERT_TRUE(Alg()->Session().ExecuteCommandString("Hello\r\n"));
    EXPECT_TRUE(Alg()->Session().CommandFlags() & CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);
    // The identification's end may still be on its way: the command's own end is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(Finished() > finished && Alg()->Session().CommandFlags().load() == 0, kBoundMs);
    EXPECT_EQ(proc->Request().m_nParseResult.load(), REPORT_EXECUTED);
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_FALSE(proc->Parser().IsTimerActive());

    ASSERT_NO_FATAL_FAILURE(Barrier("Y"));

    const QString file = work.filePath("live.cap");
    ui.QueueFile(file);
    Frame()->OnCommand(ID_CAPTURE);
    ASSERT_EQ(Alg()->Session().Capture().GetState(), CCapture::Capturing);
    EXPECT_EQ(Frame()->StatusBar()->Text(3), "Capturing to live.cap.");
    finished = Finished();
    ASSERT_TRUE(Alg()->Session().ExecuteCommandString("StartLogging\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(Finished() > finished && Alg()->Session().CommandFlags().load() == 0, kBoundMs);
    ASSERT_NO_FATAL_FAILURE(Barrier("Z"));
    Frame()->OnCommand(ID_CAPTURE);
    EXPECT_EQ(Alg()->Session().Capture().GetState(), CCapture::Off);
    EXPECT_EQ(Frame()->StatusBar()->Text(3), "");

    // The barriers on either side may or may not have reached the capture before it began
    // or ended; everything between them is there, unchanged.
    EXPECT_EQ(CapturedBetween(file, 'Y', 'Z'), QByteArray("StartLogging\r\n<Executed/>\r\n"));
}

TEST_F(LiveSessionFixture, TypedCharacterReachesTheInstrumentAndShowsOnlyWhenEchoed)
{
    CPtyPair pty;
    WriteSerialPortSettings({115200, 0, QString::fromStdString(pty.SlavePath())});
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_COMPARE_WITH_TIMEOUT(Title(), ConnectedTitle(QString::fromStdString(pty.SlavePath())), kBoundMs);
    // The link's own Escape drops a half line left from before; the identification follows.
    ASSERT_EQ(Quoted(pty.Read(9)), Quoted("\x1b\x1bGetHD\r\n")) << "identification starts on connect";

    Type("A");
    EXPECT_EQ(pty.Read(1), "A");
    QCoreApplication::processEvents();
    EXPECT_FALSE(Shown().contains('A'));
    pty.Write("A");
    QTRY_COMPARE_WITH_TIMEOUT(Shown(), QString("A"), kBoundMs);
}

TEST_F(LiveSessionFixture, DisconnectWhileBytesArriveTakesAtMostOneMore)
{
    REQUIRE_SIMULATOR({"--baud", "9600"});
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Identification().Identity().szDeviceType[0] != '\0' && Alg()->Session().CommandFlags() == 0, kBoundMs);
    const int before = Shown().size();
    // About 600 bytes come back, paced at 960 a second.
    const std::string line = std::string(300, 'x') + "\r\n";
    Alg()->Session().Link()->SendString(line.c_str(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Shown().size() >= before + 50, kBoundMs);
    QElapsedTimer window;
    window.start();
    const int atStop = Shown().size();
    Frame()->OnCommand(ID_SERIAL_DISCONNECT);
    // What arrives between the count and the stop request came before the stop: on a slow,
    // loaded machine that can be a character or two more, at the line's 960 a second.
    const int inWindow = static_cast<int>(std::ceil(window.nsecsElapsed() / 1e6 * 0.96));
    QTRY_COMPARE_WITH_TIMEOUT(Title(), QString("Serial Port - Not Connected"), kBoundMs);
    // The panel is told by a posted message, which follows the title; by then the display
    // has had every chance to show what was still queued.
    QTRY_VERIFY_WITH_TIMEOUT(PanelCount(WM_COMMAND_SET_STATE, 0, 0) >= 1, kBoundMs);
    EXPECT_LE(Shown().size(), atStop + inWindow + 1) << inWindow << " in the window";
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(Frame()->Action(ID_SERIAL_CONNECT)->isEnabled());
    EXPECT_FALSE(Frame()->Action(ID_SERIAL_DISCONNECT)->isEnabled());
}

TEST_F(LiveSessionFixture, MissingDeviceIsReportedAndLeavesTheTerminalNotConnected)
{
    const QString missing = work.filePath("no-such-tty");
    WriteSerialPortSettings({115200, 0, missing});
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_COMPARE_WITH_TIMEOUT(PanelCount(WM_COMMAND_SET_STATE, 0, 0), 1, kBoundMs);
    ASSERT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_EQ(ui.BoxTexts()[0], QStringLiteral("Failed to open COM1 (%1)\nThere is no such device.").arg(missing));
    EXPECT_EQ(Title(), "Serial Port - Not Connected");
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0) << "no identification without a port";
}

TEST_F(LiveSessionFixture, ConnectDisconnectConnectAndASecondStartAgainstTheSimulator)
{
    // QTest's QTRY macros do not fail a GoogleTest test: the waits are asserted here.
    REQUIRE_SIMULATOR();
    WriteCommandFile("QMX_64_2_CommandSet.XML");  // each identification finds its file
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString connected = ConnectedTitle(sim->Path());
    const QString notConnected = QStringLiteral("Serial Port - Not Connected");
    auto titleBecomes = [&](const QString& title) { return QTest::qWaitFor([&] { return Title() == title; }, kBoundMs); };
    ASSERT_TRUE(titleBecomes(connected)) << Title().toStdString();
    for (int round = 0; round < 2; ++round) {
        // Connect is refused while a command runs: the identification ends first.
        QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().CommandFlags() == 0, kBoundMs);
        Frame()->OnCommand(ID_SERIAL_DISCONNECT);
        ASSERT_TRUE(titleBecomes(notConnected)) << Title().toStdString();
        ASSERT_TRUE(Alg()->WaitForLinkEnd(kBoundMs));
        Frame()->OnCommand(ID_SERIAL_CONNECT);
        ASSERT_TRUE(titleBecomes(connected)) << Title().toStdString() << " " << ui.BoxTexts().join('|').toStdString();
    }
    // Corvane ends and starts again while the instrument stays.
    app.reset();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(titleBecomes(connected)) << Title().toStdString() << " " << ui.BoxTexts().join('|').toStdString();
    Type("K");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown().endsWith('K'); }, kBoundMs)) << "the instrument echoes";
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

// Corvane ends while a command's characters still go out, starts again, and the user types
// before the identification has gone out: the instrument reads what was typed as a line of its
// own, never joined to the cut command ("ClearMemo" + "ry").
TEST_F(LiveSessionFixture, ACommandCutByClosingNeverJoinsTheTextTypedAfterTheNextStart)
{
    const QString log = work.filePath("received.log");
    REQUIRE_SIMULATOR({"--log", log});
    WriteCommandFile("QMX_64_2_CommandSet.XML");
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Identification().Identity().szDeviceType[0] != '\0' && Alg()->Session().CommandFlags() == 0, kBoundMs);
    ASSERT_TRUE(Alg()->Session().ExecuteCommandString(QStringLiteral("ClearMemory\r\n")));
    // The line goes out a character every 20 ms; the instrument's echo shows how far.
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("Clear"), kBoundMs);
    app.reset();

    ASSERT_NO_FATAL_FAILURE(Start());
    // Keys typed the moment the link is open, before the window has heard of it.
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Link() && (Alg()->Session().Link()->IsPortOpen() || !Alg()->Session().Link()->WaitForEnd(0)), kBoundMs);
    QDeadlineTimer bound(kBoundMs);
    while (!Alg()->Session().Link()->IsPortOpen() && !bound.hasExpired())
        std::this_thread::yield();
    for (const int key : {int('r'), int('y'), 13})
        Alg()->OnTerminalKey(key, CAlgorithm::kDisplayControlId);
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(log).split('\n').contains("ry"), kBoundMs);
    for (const QByteArray& line : ReadFile(log).split('\n'))
        EXPECT_FALSE(line.contains("ClearMemo")) << line.toStdString();
}

// The suite may run as root, which the kernel lets past device permissions and a tty's
// exclusive mode: the live sessions run again as an ordinary user.
TEST(UnprivilegedUser, LiveSessionsPassAsAnOrdinaryUser)
{
    UnprivilegedRun run;
    if (!RunAsUnprivilegedUser("LiveSessionFixture.*", run))
        GTEST_SKIP() << "not running as root, or no setpriv: the tests above ran as this user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
    // A simulator or file that user cannot reach shows as skipped tests, not failed ones.
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
}

TEST_F(LiveSessionFixture, ClosingEndsTheCaptureAndPostsNoStatus)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Identification().Identity().szDeviceType[0] != '\0' && Alg()->Session().CommandFlags() == 0, kBoundMs);
    ASSERT_NO_FATAL_FAILURE(Barrier("P"));
    const QString file = work.filePath("closing.cap");
    ui.QueueFile(file);
    Frame()->OnCommand(ID_CAPTURE);
    Type("Q");
    ASSERT_NO_FATAL_FAILURE(Barrier("R"));
    const QString title = Title();
    const int closedStatus = PanelCount(WM_COMMAND_SET_STATE, 0, 0);

    Frame()->close();
    EXPECT_TRUE(Alg()->WaitForLinkEnd(0)) << "the reader has ended when close returns";
    EXPECT_EQ(Alg()->Session().Capture().GetState(), CCapture::Off);
    // The barriers may or may not have reached the capture; "Q" surely has.
    EXPECT_EQ(CapturedBetween(file, 'P', 'R'), QByteArray("Q"));
    // Whatever the ending reader could have posted is queued by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(PanelCount(WM_COMMAND_SET_STATE, 0, 0), closedStatus);
    EXPECT_EQ(Title(), title);
}

} // namespace
