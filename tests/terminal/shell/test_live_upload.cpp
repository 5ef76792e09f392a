// Upload... in Corvane's window against the simulated instrument: the menu command, the
// "Upload Data" dialog, the worker, the status bar and Command > Abort.
#include "LiveCorvane.h"
#include "terminal/res/resource.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/StatusBar.h"
#include "terminal/upload/UploadDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

struct LiveUploadFixture : LiveCorvane {
    std::string memory;
    QString out;
    int dialogs = 0;

    void SetUp() override
    {
        LiveCorvane::SetUp();
        out = work.filePath("up.XML");
        for (int i = 0; i < 3000; ++i)
            memory += static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
        QFile f(work.filePath("memory.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(memory.data(), static_cast<qint64>(memory.size()));
    }
    // The simulator as COM1 on the memory image, recording what it receives.
    void Connect(const QStringList& faults = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartSimulatorAsCom1(QStringList{"--memory", work.filePath("memory.bin"), "--log",
                                                                 work.filePath("received.log")} + faults));
    }
    void Start()
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance({}));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetAlgorithm() && Alg()->IsConstructed(), kBoundMs);
        // Identified (or not): the GetHD command has ended.
        QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().Processor()->Request().m_bCompleted && Alg()->Session().CommandFlags() == 0,
                                 kBoundMs);
    }
    // The dialog as a user fills it: all data, the block size, a file through Browse, Start.
    void AnswerDialog(const QString& blockSize, const QString& file = {})
    {
        const QString path = file.isEmpty() ? out : file;
        CAlgorithm::SetUploadDialogRunner([=, this](QWidget* parent, CUploadParameters& p) {
            ++dialogs;
            CUploadDialog dlg(&p, parent, "QMX 64", "640123");
            ui.QueueFile(path);
            dlg.OnBrowse();
            dlg.Radio(CUploadDialog::IDC_ALL)->click();
            dlg.Edit(CUploadDialog::IDC_BLOCK_SIZE)->setText(blockSize);
            dlg.OnOK();
            return dlg.result() == QDialog::Accepted;
        });
    }
    // What the instrument has received, a line each.
    QString Received()
    {
        QFile log(work.filePath("received.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // The second block has been asked for in full: the instrument stalls in its reply.
    void SecondBlockStalls()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(0).contains(QStringLiteral("33.33% completed")), kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(Received().contains(QStringLiteral("uploadData:1000,1000\n")), kBoundMs);
    }
    int Finished() { return panelMessages.Count(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1)); }
    std::string File(const QString& path = {})
    {
        QFile f(path.isEmpty() ? out : path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    // The raw-data section's hex digits as bytes.
    std::string Uploaded(const QString& path = {})
    {
        const std::string text = File(path);
        const size_t a = text.find("<InstrumentRawData>"), b = text.find("</InstrumentRawData>");
        if (a == std::string::npos || b == std::string::npos)
            return "<none>";
        std::string digits, bytes;
        for (char c : text.substr(a + 19, b - a - 19))
            if (std::isxdigit(static_cast<unsigned char>(c)))
                digits += c;
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        return bytes;
    }
};

TEST_F(LiveUploadFixture, UploadFromTheMenuIntoAByteExactFile)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    Start();
    AnswerDialog(QStringLiteral("1000"));
    const int finishedBefore = Finished();
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    // Both reach the GUI thread as queued calls, in this order.
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(2) == QStringLiteral("Uploading to up.XML")
                                 && Frame()->BusyIndicator()->IsBusy(), kBoundMs);
    EXPECT_EQ(Alg()->CommandEnabled(ID_UPLOAD), std::optional<bool>(false));
    // Every command of the upload finishes on the panel; the upload has ended when the status
    // pane and the busy indicator are cleared and no command flag is left.
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(2).isEmpty() && !Frame()->BusyIndicator()->IsBusy()
                                 && Alg()->Session().CommandFlags().load() == 0, 3 * kBoundMs);
    EXPECT_GT(Finished(), finishedBefore);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(Uploaded() == memory);
    EXPECT_NE(File().find("<HardwareData DeviceType=\"QMX 64\""), std::string::npos);
    EXPECT_TRUE(Frame()->StatusBar()->Text(0).isEmpty());
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_TRUE(Alg()->Session().DisplayCharacters());
}

TEST_F(LiveUploadFixture, AbortDuringABlockClosesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(Connect({"--stall-in-block", "2"}));
    Start();
    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    // The second block is asked for (and stalls): the first is in the file.
    ASSERT_NO_FATAL_FAILURE(SecondBlockStalls());
    ASSERT_TRUE(Frame()->OnCommand(ID_COMMAND_ABORT));
    // The block's command ends by its time-out.
    QTRY_VERIFY_WITH_TIMEOUT((clock.Advance(1000), Alg()->Session().CommandFlags() == 0 && Frame()->StatusBar()->Text(2).isEmpty()),
                             3 * kBoundMs);
    const std::string text = File();
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    EXPECT_EQ(text.substr(text.size() - 44), "</InstrumentRawData>\r\n</QMXDataUploadFile>\r\n");
}

TEST_F(LiveUploadFixture, AbortThenUploadAgainRunsOneWorkerAtATime)
{
    // The second block never comes by itself: the worker waits for it until Abort.
    ASSERT_NO_FATAL_FAILURE(Connect({"--stall-in-block", "2"}));
    Start();
    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    ASSERT_NO_FATAL_FAILURE(SecondBlockStalls());

    // Abort, then Upload... at once. Abort ends the worker without the block's time-out (the
    // clock stands still here), so the worker may already have ended when Upload... comes: then
    // the second upload starts. Otherwise Upload... is refused until the worker has ended (the
    // dialog is asked for from the new worker, so which of the two happened shows only once the
    // events have run). Either way the first file is left whole and the second is complete.
    ASSERT_TRUE(Frame()->OnCommand(ID_COMMAND_ABORT));
    const QString second = work.filePath("second.XML");
    AnswerDialog(QStringLiteral("1000"), second);
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->CommandEnabled(ID_UPLOAD) == std::optional<bool>(true)
                                 && !Alg()->Session().UploadThreadRunning(), 3 * kBoundMs);
    const std::string first = File();
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    ASSERT_GE(first.size(), 44u);
    EXPECT_EQ(first.substr(first.size() - 44), "</InstrumentRawData>\r\n</QMXDataUploadFile>\r\n");

    if (dialogs == 1) {
        // Refused while the first was ending: now it runs.
        ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
        QTRY_VERIFY_WITH_TIMEOUT(!Alg()->Session().UploadThreadRunning() && Alg()->Session().CommandFlags().load() == 0, 3 * kBoundMs);
    }
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(Uploaded(second) == memory);
    EXPECT_EQ(File(), first) << "the first file is left alone";
}

TEST_F(LiveUploadFixture, ExecuteDuringAnUploadSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Connect({"--stall-in-block", "2"}));
    const QString sample = QDir(qEnvironmentVariable("QM_SOURCE_DIR")).filePath("terminal/res/QMX_64_2_CommandSet.XML");
    ASSERT_TRUE(QFile::copy(sample, work.filePath("QMX_64_2_CommandSet.XML")));
    Start();
    CCommandView* panel = Frame()->GetCommandPanel();
    QTRY_VERIFY_WITH_TIMEOUT(panel->Tree()->topLevelItemCount() == 1, kBoundMs);
    // A command the upload itself never sends.
    const QString command = QStringLiteral("ClearMemory");
    for (QTreeWidgetItemIterator it(panel->Tree()); *it && !panel->SelectedCommand(); ++it) {
        panel->Tree()->setCurrentItem(*it);
        if (panel->SelectedCommand() && panel->SelectedCommand()->GetCommandString() != command)
            panel->Tree()->setCurrentItem(nullptr);
    }
    ASSERT_NE(panel->SelectedCommand(), nullptr);

    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    ASSERT_NO_FATAL_FAILURE(SecondBlockStalls());
    // The panel is locked like a running command: Abort in Execute's place, the tree disabled.
    EXPECT_FALSE(panel->Control(CCommandView::IDC_EXECUTE)->isVisibleTo(panel));
    EXPECT_TRUE(panel->Control(CCommandView::IDC_ABORT)->isVisibleTo(panel));
    EXPECT_FALSE(panel->Tree()->isEnabled());
    // Whatever reaches Execute (a key, a message) leaves the worker's request alone.
    panel->OnExecute();
    {
        // The worker fills the request under the parser's lock.
        auto lock = Alg()->Session().Processor()->Parser().Lock();
        EXPECT_STREQ(Alg()->Session().Processor()->Request().m_szCommand, "uploadData:1000,1000\r\n");
    }
    EXPECT_FALSE(Alg()->Session().ExecuteCommandString(command + "\r\n"));

    // Abort on the panel ends the upload; the panel is free again.
    static_cast<QPushButton*>(panel->Control(CCommandView::IDC_ABORT))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Alg()->Session().UploadThreadRunning() && panel->Tree()->isEnabled()
                                 && panel->Control(CCommandView::IDC_EXECUTE)->isVisibleTo(panel), kBoundMs);
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    EXPECT_FALSE(Received().contains(command)) << command.toStdString();
}

} // namespace

namespace {

TEST_F(LiveUploadFixture, TheEndOfAnEarlierCommandDoesNotFreeThePanelDuringAnUpload)
{
    ASSERT_NO_FATAL_FAILURE(Connect({"--stall-in-block", "2"}));
    Start();
    CCommandView* panel = Frame()->GetCommandPanel();
    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    // The panel is locked at once, before the worker runs.
    EXPECT_TRUE(panel->Control(CCommandView::IDC_ABORT)->isVisibleTo(panel));
    // The end of the command before, posted just before Upload... was chosen, arrives now.
    SendMsg(panel, WM_COMMAND_FINISHED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
    EXPECT_TRUE(panel->Control(CCommandView::IDC_ABORT)->isVisibleTo(panel));
    EXPECT_FALSE(panel->Control(CCommandView::IDC_EXECUTE)->isVisibleTo(panel));
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(0).contains(QStringLiteral("33.33% completed")), kBoundMs);
    EXPECT_TRUE(panel->Control(CCommandView::IDC_ABORT)->isVisibleTo(panel));

    // Its own end frees it.
    ASSERT_TRUE(Frame()->OnCommand(ID_COMMAND_ABORT));
    QTRY_VERIFY_WITH_TIMEOUT(!Alg()->Session().UploadThreadRunning() && panel->Control(CCommandView::IDC_EXECUTE)->isVisibleTo(panel)
                                 && panel->Tree()->isEnabled(), kBoundMs);
}

TEST_F(LiveUploadFixture, AnUploadStartedAsTheLinkOpensIsIdentifiedAfterNotDuring)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    Start();
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_DISCONNECT));
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->SerialFrame()->windowTitle() == QStringLiteral("Serial Port - Not Connected"), kBoundMs);
    QFile log(work.filePath("received.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.readAll();

    // Connect, and Upload... before the link's opening reaches the window (as at start-up).
    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_CONNECT));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    QTRY_VERIFY_WITH_TIMEOUT(!Alg()->Session().UploadThreadRunning() && Alg()->Session().CommandFlags().load() == 0
                                 && Alg()->Session().Processor()->Request().m_bCompleted, 3 * kBoundMs);
    EXPECT_TRUE(Uploaded() == memory);
    // The identification waits for the upload: it is the last line, and no line is mixed.
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromLatin1(log.peek(1 << 16)).endsWith(QStringLiteral("GetHD\n")), kBoundMs);
    QStringList lines = QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : lines)
        if (l.startsWith(QStringLiteral("SetUploadType=")))
            l = QStringLiteral("SetUploadType");
    EXPECT_EQ(lines.join(' ').toStdString(),
              "GetSD GetHD GetCD Stop SetUploadType uploadData:0,1000 uploadData:1000,1000 uploadData:2000,1000 GetHD");
}

} // namespace

namespace {

TEST_F(LiveUploadFixture, DisconnectEndsAnUploadWithTheBlocksItHas)
{
    // The second block never comes, and no time-out ends it here (the clock stands still).
    ASSERT_NO_FATAL_FAILURE(Connect({"--stall-in-block", "2"}));
    Start();
    AnswerDialog(QStringLiteral("1000"));
    ASSERT_TRUE(Frame()->OnCommand(ID_UPLOAD));
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->StatusBar()->Text(0).contains(QStringLiteral("33.33% completed")), kBoundMs);
    ASSERT_TRUE(Frame()->OnCommand(ID_SERIAL_DISCONNECT));
    QTRY_VERIFY_WITH_TIMEOUT(!Alg()->Session().UploadThreadRunning() && Alg()->Session().CommandFlags().load() == 0
                                 && Frame()->StatusBar()->Text(2).isEmpty(), kBoundMs);
    const std::string text = File();
    EXPECT_TRUE(Uploaded() == memory.substr(0, 1000));
    ASSERT_GE(text.size(), 44u);
    EXPECT_EQ(text.substr(text.size() - 44), "</InstrumentRawData>\r\n</QMXDataUploadFile>\r\n");
    // Connect works again.
    QTRY_VERIFY_WITH_TIMEOUT(Alg()->CommandEnabled(ID_SERIAL_CONNECT) == std::optional<bool>(true), kBoundMs);
}

} // namespace
