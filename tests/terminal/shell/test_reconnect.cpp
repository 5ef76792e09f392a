// The instrument unplugged and plugged in again, with Corvane's window open: the simulator on
// a stable link is stopped and started again on the same link. What Corvane shows, what
// becomes of the command, upload and capture that were running, and how it comes back.
#include "LiveCorvane.h"
#include "support/LogLine.h"
#include "terminal/res/resource.h"
#include "terminal/serial/DeviceWatcher.h"
#include "terminal/serial/SerialDevice.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"
#include "terminal/upload/UploadDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include "QmTestWait.h"
#include <gtest/gtest.h>
#include <mutex>

namespace {

struct ReconnectFixture : LiveCorvane {
    QString link;
    int simRuns = 0;

    void SetUp() override
    {
        LiveCorvane::SetUp();
        link = work.filePath("qmx64");
        QFile cmd(work.filePath("QMX_64_2_CommandSet.XML"));
        ASSERT_TRUE(cmd.open(QIODevice::WriteOnly));
        cmd.write("<?xml version=\"1.0\"?>\r\n<CommandSet/>\r\n");
        std::string memory;
        for (int i = 0; i < 3000; ++i)
            memory += static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
        QFile mem(work.filePath("memory.bin"));
        ASSERT_TRUE(mem.open(QIODevice::WriteOnly));
        mem.write(memory.data(), static_cast<qint64>(memory.size()));
        WriteSerialPortSettings({115200, 0, link});
    }

    // The instrument on the link; each run records what it receives in a log of its own.
    void PlugIn(const QStringList& args = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(QStringList{"--link", link, "--memory", work.filePath("memory.bin"),
                                                           "--log", SimLog(++simRuns)} + args));
    }
    // Stopped as a killed program is: its pseudo-terminal and link go away.
    void Unplug() { sim.reset(); }
    QString SimLog(int run) { return work.filePath(QStringLiteral("sim%1.log").arg(run)); }
    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void Start()
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance({}));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetAlgorithm() && Alg()->IsConstructed(), kBoundMs);
    }
    QString Title() { return Frame()->SerialFrame()->windowTitle(); }
    QString Shown() { return Alg()->Display()->Text(); }
    int TreeItems() { return Frame()->GetCommandPanel()->Tree()->topLevelItemCount(); }
    int Finished() { return panelMessages.Count(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1)); }
    QString Connected() { return QStringLiteral("Serial Port - COMM 1 (%1), Baud Rate 115200").arg(link); }
    QString LossLine() { return QStringLiteral("-- The device %1 is gone; waiting for it to return --").arg(link); }
    // Called after Lost() where the instrument came back: before the loss is seen, the old
    // tree and identity would satisfy it at once.
    void Identified(const char* serial)
    {
        QTRY_VERIFY_WITH_TIMEOUT(TreeItems() == 1 && Alg()->Session().CommandFlags() == 0 && Title() == Connected()
                                     && QByteArray(Alg()->Session().Identification().Identity().szSerialNumber) == serial,
                                 kBoundMs);
    }
    void Lost()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Shown().contains(LossLine()) && Title() == "Serial Port - Not Connected" && TreeItems() == 0,
                                 kBoundMs);
    }
    void Type(const char* keys) { QTest::keyClicks(Alg()->Display(), keys); }
    // Everything the instrument sent before is through once a typed character comes back.
    void Barrier(const char* key)
    {
        Type(key);
        QTRY_VERIFY_WITH_TIMEOUT(Shown().endsWith(key), kBoundMs);
        QTest::keyClick(Alg()->Display(), Qt::Key_Escape);
    }
};

#undef REQUIRE_SIMULATOR  // one of its own (the unity build puts the live tests together)
#define REQUIRE_SIMULATOR(...) ASSERT_NO_FATAL_FAILURE(PlugIn(__VA_ARGS__))

TEST_F(ReconnectFixture, ComesBackIdentifiedWithItsTreeWithoutAClick)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));

    struct Case {
        const char* what;
        QStringList args;
        const char* serial;
    } cases[] = {
        {"the same instrument", {}, "640123"},
        {"another instrument on the same path", {"--serial", "777001"}, "777001"},
    };
    int losses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++losses;
        const int loads = panelMessages.Count(WM_COMMAND_SET_STATE, 1, 1);
        Unplug();
        ASSERT_NO_FATAL_FAILURE(Lost());
        EXPECT_EQ(Frame()->StatusBar()->Text(0), QStringLiteral("Device gone; waiting for it"));
        EXPECT_TRUE(Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice);
        Frame()->UpdateCommandUI();
        EXPECT_TRUE(Frame()->Action(ID_SERIAL_DISCONNECT)->isEnabled()) << "Disconnect ends the wait";
        EXPECT_FALSE(Frame()->Action(ID_SERIAL_CONNECT)->isEnabled());

        ASSERT_NO_FATAL_FAILURE(PlugIn(c.args));
        ASSERT_NO_FATAL_FAILURE(Identified(c.serial));
        EXPECT_EQ(panelMessages.Count(WM_COMMAND_SET_STATE, 1, 1), loads + 1) << "the command file is loaded again";
        EXPECT_TRUE(ReadFile(SimLog(simRuns)).contains("GetHD"));
        EXPECT_EQ(Frame()->StatusBar()->Text(0), QStringLiteral("Device back"));
        EXPECT_EQ(Shown().count(LossLine()), losses) << "one line per loss";
    }
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_F(ReconnectFixture, ADeviceBackButHeldByAnotherProgramIsWaitedOnQuietly)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    // The link's thread logs the failed opens.
    struct OpenFailures {
        std::mutex mutex;
        QStringList lines;
        QMUtility::LogSink previous = QMUtility::SetLogSink([this](int level, const QString& text) {
            std::lock_guard lock(mutex);
            if (level == 0 && text.startsWith("Failed to open"))
                lines << text;
        });
        ~OpenFailures() { QMUtility::SetLogSink(previous); }
        int Count()
        {
            std::lock_guard lock(mutex);
            return int(lines.size());
        }
    } failures;

    Unplug();
    ASSERT_NO_FATAL_FAILURE(Lost());
    // The device returns already taken: another program has it open, locked.
    sim = std::make_unique<CSimulator>(QStringList{"--log", SimLog(++simRuns)});
    ASSERT_TRUE(sim->Started());
    CSerialDevice holder;
    ASSERT_EQ(holder.Open(sim->Path().toStdString()), 0);
    ASSERT_TRUE(QFile::link(sim->Path(), link));
    // Tried on its return and again later, each time only logged.
    QTRY_VERIFY_WITH_TIMEOUT(failures.Count() >= 2, kBoundMs);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
    EXPECT_TRUE(Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice);
    EXPECT_EQ(Title(), "Serial Port - Not Connected");

    holder.Close();
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    EXPECT_TRUE(ReadFile(SimLog(simRuns)).contains("GetHD"));
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_F(ReconnectFixture, NoReconnectAfterTheUsersDisconnectOrWithReconnectingOff)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));

    // 1. Lost, then the user disconnects while Corvane waits.
    Unplug();
    ASSERT_NO_FATAL_FAILURE(Lost());
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_DISCONNECT));
    EXPECT_FALSE(Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice);
    EXPECT_TRUE(Frame()->StatusBar()->Text(0).isEmpty());

    // The device returns; a watcher of the test's own sees it, so Corvane's would have too.
    auto returnUnnoticed = [&] {
        bool back = false;
        CDeviceWatcher barrier([&] { back = true; });
        barrier.Start(link.toStdString());
        ASSERT_NO_FATAL_FAILURE(PlugIn());
        QTRY_VERIFY_WITH_TIMEOUT(back, kBoundMs);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Alg()->Session().Link()->IsPortOpen());
        EXPECT_EQ(Title(), "Serial Port - Not Connected");
        EXPECT_FALSE(ReadFile(SimLog(simRuns)).contains("GetHD")) << "nothing was sent to the returned device";
    };
    ASSERT_NO_FATAL_FAILURE(returnUnnoticed());

    // The user connects again by hand.
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_CONNECT));
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));

    // 2. Reconnecting switched off (and kept so in Corvane.ini).
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_AUTORECONNECT));
    Frame()->UpdateCommandUI();
    EXPECT_FALSE(Frame()->Action(ID_SERIAL_AUTORECONNECT)->isChecked());
    EXPECT_FALSE(ReadSerialPortSettings().bAutoReconnect);
    Unplug();
    const QString line = QStringLiteral("-- The device %1 is gone --").arg(link);
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains(line) && Title() == "Serial Port - Not Connected", kBoundMs);
    EXPECT_EQ(Frame()->StatusBar()->Text(0), QStringLiteral("Device gone"));
    EXPECT_FALSE(Alg()->Session().GetState() == CTerminalSession::State::WaitingForDevice);
    ASSERT_NO_FATAL_FAILURE(returnUnnoticed());

    // Switched on again while the device is there but lost: Corvane goes to it at once.
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_AUTORECONNECT));
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    EXPECT_TRUE(ReadSerialPortSettings().bAutoReconnect);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_F(ReconnectFixture, ACommandWaitingForItsReplyEndsWhenTheDeviceGoes)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    // SelfTest stays silent for seconds; the clock never moves, so no time-out can end it.
    const int finished = Finished();
    ASSERT_TRUE(Alg()->Session().ExecuteCommandString("SelfTest\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(ReadFile(SimLog(simRuns)).contains("SelfTest"), kBoundMs);
    Unplug();
    QTRY_COMPARE_WITH_TIMEOUT(Finished(), finished + 1, kBoundMs);
    CCommandProcessor* proc = Alg()->Session().Processor();
    EXPECT_EQ(proc->Request().m_nParseResult.load(), REPORT_LINK_LOST);
    EXPECT_STREQ(proc->Request().m_szErrorText, "The link to the instrument was lost.");
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_FALSE(proc->Parser().IsTimerActive());
    ASSERT_NO_FATAL_FAILURE(Lost());
    EXPECT_FALSE(Alg()->Session().ExecuteCommandString("Hello\r\n")) << "nothing to send it to";

    ASSERT_NO_FATAL_FAILURE(PlugIn());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    EXPECT_EQ(Finished(), finished + 2) << "the identification after the return, and nothing more";
}

TEST_F(ReconnectFixture, AnUploadEndsEarlyWithAWellFormedFile)
{
    REQUIRE_SIMULATOR({"--stall-in-block", "2"});
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    const QString out = work.filePath("up.XML");
    CAlgorithm::SetUploadDialogRunner([&](QWidget* parent, CUploadParameters& p) {
        CUploadDialog dlg(&p, parent, "QMX 64", "640123");
        ui.QueueFile(out);
        dlg.OnBrowse();
        dlg.Radio(CUploadDialog::IDC_ALL)->click();
        dlg.Edit(CUploadDialog::IDC_BLOCK_SIZE)->setText("1000");
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    // The second block is asked for and stalls: the first is in the file.
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(0).contains("33.33% completed"), kBoundMs);
    Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().CommandFlags() == 0 && Frame()->StatusBar()->Text(2).isEmpty(), kBoundMs);

    const QByteArray text = ReadFile(out);
    QXmlStreamReader xml(text);
    int rawDataChars = 0;
    bool inRaw = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("InstrumentRawData"))
            inRaw = true;
        else if (xml.isEndElement() && xml.name() == QLatin1String("InstrumentRawData"))
            inRaw = false;
        else if (inRaw && xml.isCharacters())
            for (QChar ch : xml.text())
                rawDataChars += ch.isLetterOrNumber();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(rawDataChars, 2000) << "the accepted block, as hex digits";
    EXPECT_TRUE(text.endsWith("</InstrumentRawData>\r\n</QMXDataUploadFile>\r\n"));

    // Back, and identified once the upload has let go.
    ASSERT_NO_FATAL_FAILURE(Lost());
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
}

TEST_F(ReconnectFixture, ACaptureGoesOnAcrossTheLossWithoutTheLossLine)
{
    REQUIRE_SIMULATOR();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Identified("640123"));
    const QString file = work.filePath("across.cap");
    ui.QueueFile(file);
    ASSERT_TRUE(Frame()->OnCommand(ID_CAPTURE));
    ASSERT_EQ(Alg()->Session().Capture().GetState(), CCapture::Capturing);
    ASSERT_NO_FATAL_FAILURE(Barrier("Y"));
    Unplug();
    ASSERT_NO_FATAL_FAILURE(Lost());
    ASSERT_NO_FATAL_FAILURE(PlugIn({"--serial", "777001"}));
    ASSERT_NO_FATAL_FAILURE(Identified("777001"));
    ASSERT_NO_FATAL_FAILURE(Barrier("Z"));
    EXPECT_EQ(Alg()->Session().Capture().GetState(), CCapture::Capturing);
    ASSERT_TRUE(Frame()->OnCommand(ID_CAPTURE));

    const QByteArray got = ReadFile(file);
    EXPECT_TRUE(got.contains("Y")) << got.toStdString();
    EXPECT_TRUE(got.contains("SerialNumber=\"777001\"")) << "the reply after the return";
    EXPECT_TRUE(got.endsWith("Z") || got.endsWith("Z\x1b")) << got.toStdString();
    EXPECT_FALSE(got.contains("gone")) << "the loss line is the terminal's own";
    EXPECT_LT(got.indexOf("Y"), got.indexOf("777001"));
}

// The suite may run as root, which the kernel lets past device permissions and a tty's
// exclusive mode: the reconnects run again as an ordinary user.
TEST(UnprivilegedUser, ReconnectsPassAsAnOrdinaryUser)
{
    UnprivilegedRun run;
    if (!RunAsUnprivilegedUser("ReconnectFixture.*", run))
        GTEST_SKIP() << "not running as root, or no setpriv: the tests above ran as this user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
}

} // namespace
