// What the instrument sees of one fixed Corvane session. Corvane drives qmx64-sim through its
// main window as a user does; the simulator's records of what it received (--log, a line each;
// --received, byte for byte with the Escapes the lines leave out) and what it sent (--sent,
// byte for byte) must equal wire_session.log, .received and .sent beside this file. The
// terminal's insides may be rebuilt at will: the instrument must not notice.
//
// The session: the start-up connection and identification (GetHD), three commands of the
// command panel, a paste of two lines, a capture around a fourth panel command, an upload whose
// second block comes with a bad checksum once (so it is asked for again, in halves), a second
// upload that stalls in its first block and is ended by Command > Abort, and Disconnect.
//
// Each step waits for its visible end (the panel's Execute back, the menu's Upload... enabled
// again, the simulator's log reaching a line) before the next begins, and no command may time
// out (the clock stands still), so no two steps' bytes can meet on the line in a different
// order on another run. The simulator answers only what it received, file names and times
// never cross the line, and the memory is made here; one Escape alone is left out of the
// comparison (WithoutAbortsLastEscape).
//
// After a change that alters the wire on purpose, make the records anew with
//   QM_WRITE_WIRE_RECORD=1 build/bin/test_terminal_shell --gtest_filter='WireRecord.*'
// which writes the three files into the source tree (QM_SOURCE_DIR) instead of comparing;
// read the difference (git diff) before committing it, and rebuild: the test program carries
// the records it compares with, so the run as an ordinary user needs no access to the sources.
#include "LiveCorvane.h"
#include "terminal/res/resource.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"
#include "terminal/upload/UploadDialog.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace wire_record {

constexpr const char* kRecordName = "wire_session";
constexpr int kMemoryBytes = 600;
constexpr int kBlockSize = 200;  // three blocks; the second fails once and comes as two halves

// The simulator's faults, counted over every uploadData command it receives: the first upload
// asks for 0,200 200,200 (bad checksum) 200,100 300,100 400,100 500,100; the second upload's
// first command (the seventh) stalls halfway through its reply until Escape.
const QStringList kFaults = {"--corrupt-crc", "2", "--stall-in-block", "7"};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where a record parts from the recorded one: the first differing line, both sides shown.
std::string LineDifference(const QByteArray& got, const QByteArray& recorded)
{
    const QList<QByteArray> a = got.split('\n'), b = recorded.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a[i] : QByteArray("<end>");
        const QByteArray y = i < b.size() ? b[i] : QByteArray("<end>");
        if (x != y)
            return "line " + std::to_string(i + 1) + ": this run \"" + Quoted(x.toStdString()) + "\", recorded \""
                   + Quoted(y.toStdString()) + "\"";
    }
    return "none";
}

// The first differing byte's offset, with what follows it on both sides.
std::string ByteDifference(const QByteArray& got, const QByteArray& recorded)
{
    qsizetype i = 0;
    while (i < got.size() && i < recorded.size() && got[i] == recorded[i])
        ++i;
    if (i == got.size() && i == recorded.size())
        return "none";
    const qsizetype from = std::max<qsizetype>(0, i - 20);
    return "byte " + std::to_string(i) + " (" + std::to_string(got.size()) + " bytes this run, "
           + std::to_string(recorded.size()) + " recorded); from byte " + std::to_string(from) + " this run \"" + Quoted(got.mid(from, 60).toStdString())
           + "\", recorded \"" + Quoted(recorded.mid(from, 60).toStdString()) + "\"";
}

// The bytes received without the one Escape today's terminal may or may not send after Abort's
// "Stop". The instrument's echo of Abort's bytes reaches the stalled block's command before
// Abort has ended that command, which then fails to parse; the upload worker, whose wait ends
// with the command whether or not the upload was cancelled, finds no reply and stops the
// instrument itself: the Escape that begins its "Stop" goes out, the rest is withheld by the
// cancel. Which of the two threads comes first the session cannot order from outside.
QByteArray WithoutAbortsLastEscape(QByteArray received)
{
    if (received.endsWith("\x1bStop\r\n\x1b"))
        received.chop(1);
    return received;
}

struct WireRecord : LiveCorvane {
    std::string memory;
    int dialogs = 0;

    void SetUp() override
    {
        LiveCorvane::SetUp();
        for (int i = 0; i < kMemoryBytes; ++i)
            memory += static_cast<char>((i * 37 + (i >> 4)) & 0xFF);
        QFile f(work.filePath("memory.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(memory.data(), static_cast<qint64>(memory.size()));
    }

    QString LogPath() { return work.filePath("received.log"); }
    QString SentPath() { return work.filePath("sent.bin"); }
    QString ReceivedPath() { return work.filePath("received.bin"); }

    CCommandView* Panel() { return Frame()->GetCommandPanel(); }
    QWidget* Ctl(int id) { return Panel()->Control(id); }
    QString Title() { return Frame()->SerialFrame()->windowTitle(); }
    QString Pane(int pane) { return Frame()->StatusBar()->Text(pane); }
    // The terminal display's text (a received CR starts a line, LF shows nothing).
    QString Shown() { return Frame()->SerialFrame()->findChild<QPlainTextEdit*>()->toPlainText(); }
    // A menu command, as the menu (or its key) gives it to the main window.
    LRESULT Menu(UINT id) { return SendMsg(Frame(), WM_COMMAND, id, 0); }
    bool MenuEnabled(UINT id)
    {
        Frame()->UpdateCommandUI();
        return Frame()->Action(id)->isEnabled();
    }
    // The panel free for a command: Execute in its place, the tree usable.
    bool PanelIdle()
    {
        return Ctl(CCommandView::IDC_EXECUTE)->isVisibleTo(Panel())
               && !Ctl(CCommandView::IDC_ABORT)->isVisibleTo(Panel()) && Panel()->Tree()->isEnabled();
    }
    bool PanelLocked() { return !PanelIdle() && Ctl(CCommandView::IDC_ABORT)->isVisibleTo(Panel()); }
    // The lines the instrument has received so far.
    QStringList Received() { return QString::fromLatin1(ReadAll(LogPath())).split('\n', Qt::SkipEmptyParts); }

    // A command of the panel as a user runs it: the tree entry by its text, the first
    // argument typed, the second one's list moved down `down` entries, Execute clicked; then
    // the wait for its reply to end the command.
    void PanelCommand(const QString& entry, const QString& first = {}, int down = 0)
    {
        SCOPED_TRACE(entry.toStdString());
        const QList<QTreeWidgetItem*> items = Panel()->Tree()->findItems(entry, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        Panel()->Tree()->setCurrentItem(items[0]);
        if (!first.isEmpty()) {
            auto* value = static_cast<QLineEdit*>(Ctl(CCommandView::IDC_ARG1_VALUE));
            ASSERT_TRUE(value->isVisibleTo(Panel()) && value->isEnabled());
            value->setFocus();
            QTest::keyClicks(value, first);
        }
        if (down > 0) {
            auto* list = static_cast<QComboBox*>(Ctl(CCommandView::IDC_ARG2_LIST));
            ASSERT_TRUE(list->isVisibleTo(Panel()) && list->isEnabled());
            list->setFocus();
            for (int i = 0; i < down; ++i)
                QTest::keyClick(list, Qt::Key_Down);
        }
        ASSERT_TRUE(PanelIdle());
        static_cast<QPushButton*>(Ctl(CCommandView::IDC_EXECUTE))->click();
        ASSERT_TRUE(PanelLocked()) << "Execute started nothing";
        QTRY_VERIFY_WITH_TIMEOUT(PanelIdle(), kBoundMs);
    }

    // The "Upload Data" dialog as a user fills it: all data, the block size, the file through
    // Browse, Start.
    void AnswerUploadDialog(const QString& file)
    {
        CAlgorithm::SetUploadDialogRunner([=, this](QWidget* parent, CUploadParameters& p) {
            ++dialogs;
            CUploadDialog dlg(&p, parent, "QMX 64", "640123");
            ui.QueueFile(work.filePath(file));
            dlg.OnBrowse();
            dlg.Radio(CUploadDialog::IDC_TEXT)->click();
            dlg.Radio(CUploadDialog::IDC_ALL)->click();
            dlg.Edit(CUploadDialog::IDC_BLOCK_SIZE)->setText(QString::number(kBlockSize));
            dlg.OnOK();
            return dlg.result() == QDialog::Accepted;
        });
    }
    // Upload... from the menu; returns once the upload has started (the panel locks at once).
    void StartUpload(const QString& file)
    {
        AnswerUploadDialog(file);
        QTRY_VERIFY_WITH_TIMEOUT(MenuEnabled(ID_UPLOAD), kBoundMs);
        Menu(ID_UPLOAD);
        ASSERT_TRUE(PanelLocked()) << "Upload... started nothing";
    }
    // The upload has ended: its worker is gone (Upload... enabled again), its status cleared,
    // the panel free.
    void UploadEnds()
    {
        QTRY_VERIFY_WITH_TIMEOUT(MenuEnabled(ID_UPLOAD) && Pane(2).isEmpty() && !Frame()->BusyIndicator()->IsBusy()
                                     && PanelIdle(),
                                 3 * kBoundMs);
    }

    // The raw-data section of an upload file, its hex digits as bytes.
    std::string Uploaded(const QString& file)
    {
        const std::string text = ReadAll(work.filePath(file)).toStdString();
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

TEST_F(WireRecord, AFixedSessionPutsTheRecordedBytesOnTheWire)
{
    const QString commandFile = QCoreApplication::applicationDirPath() + "/QMX_64_2_CommandSet.XML";
    ASSERT_TRUE(QFile::copy(commandFile, work.filePath("QMX_64_2_CommandSet.XML"))) << commandFile.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartSimulatorAsCom1(QStringList{"--memory", work.filePath("memory.bin"), "--log", LogPath(),
                                                             "--sent", SentPath(), "--received", ReceivedPath()}
                                                 + kFaults));

    // Start-up connects (the terminal gives the main window Connect) and identifies; the
    // command tree loads once the instrument has answered GetHD.
    app = std::make_unique<CCorvaneApp>();
    ASSERT_TRUE(app->InitInstance({}));
    QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetCommandPanel() && Panel()->Tree()->topLevelItemCount() == 1, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(Title(), QStringLiteral("Serial Port - COMM 1 (%1), Baud Rate 115200").arg(sim->Path()),
                              kBoundMs);

    // Three commands of the panel: a typed value, a typed value and a list, none.
    ASSERT_NO_FATAL_FAILURE(PanelCommand("Set sample interval", "120"));
    ASSERT_NO_FATAL_FAILURE(PanelCommand("Set channel range", "2", 1));
    ASSERT_NO_FATAL_FAILURE(PanelCommand("Start logging"));

    // A paste of two lines; done when the second one's reply has come back whole (before a
    // command of the panel starts, or that reply would end it).
    QGuiApplication::clipboard()->setText(QStringLiteral("SetSiteName=North Pier\nStopLogging\n"));
    Menu(ID_EDIT_PASTE);
    QTRY_VERIFY_WITH_TIMEOUT(Shown().endsWith(QStringLiteral("StopLogging\n<Executed/>\n")), kBoundMs);

    // A capture around one command, whose reply tells what the instrument made of the rest.
    ui.QueueFile(work.filePath("wire.cap"));
    Menu(ID_CAPTURE);
    ASSERT_EQ(Pane(3), QStringLiteral("Capturing to wire.cap."));
    ASSERT_NO_FATAL_FAILURE(PanelCommand("Get status"));
    Menu(ID_CAPTURE);
    EXPECT_EQ(Pane(3), QString());
    EXPECT_TRUE(ReadAll(work.filePath("wire.cap"))
                    .contains("GetStatus\r\n<Status Logging=\"0\" Interval=\"120\" Site=\"North Pier\" Battery=\"3.60\" "
                              "Bytes=\"1024\"/>\r\n<Executed/>"))
        << ReadAll(work.filePath("wire.cap")).toStdString();

    // An upload whose second block fails its checksum once: asked for again in halves, it
    // completes.
    ASSERT_NO_FATAL_FAILURE(StartUpload("first.XML"));
    ASSERT_NO_FATAL_FAILURE(UploadEnds());
    EXPECT_TRUE(Uploaded("first.XML") == memory);
    const QStringList afterFirst = Received();
    const qsizetype failed = afterFirst.indexOf(QStringLiteral("uploadData:200,200"));
    ASSERT_GE(failed, 0) << afterFirst.join(' ').toStdString();
    EXPECT_EQ(afterFirst.value(failed + 1), QStringLiteral("uploadData:200,100")) << "the failed block asked for again";

    // A second upload stalls in its first block (its command has reached the instrument):
    // Command > Abort ends it, and the instrument is told to stop.
    ASSERT_NO_FATAL_FAILURE(StartUpload("second.XML"));
    QTRY_COMPARE_WITH_TIMEOUT(Received().mid(afterFirst.size()).count(QStringLiteral("uploadData:0,200")), 1, kBoundMs);
    Menu(ID_COMMAND_ABORT);
    QTRY_VERIFY_WITH_TIMEOUT(Received().endsWith(QStringLiteral("Stop")), kBoundMs);
    ASSERT_NO_FATAL_FAILURE(UploadEnds());
    EXPECT_EQ(dialogs, 2);

    Menu(ID_SERIAL_DISCONNECT);
    QTRY_COMPARE_WITH_TIMEOUT(Title(), QStringLiteral("Serial Port - Not Connected"), kBoundMs);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
    // Everything received is answered by the time the simulator has ended.
    ASSERT_TRUE(sim->Stop());

    struct Record {
        const char* suffix;
        QByteArray bytes;
        bool lines;  // a difference is shown by line, else by byte
    };
    const Record records[] = {{".log", ReadAll(LogPath()), true},
                              {".received", WithoutAbortsLastEscape(ReadAll(ReceivedPath())), false},
                              {".sent", ReadAll(SentPath()), false}};
    const QString recorded = QDir(qEnvironmentVariable("QM_SOURCE_DIR")).filePath("tests/terminal/shell/") + kRecordName;
    if (qEnvironmentVariableIntValue("QM_WRITE_WIRE_RECORD") == 1) {
        for (const Record& r : records) {
            QFile f(recorded + r.suffix);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << f.fileName().toStdString();
            ASSERT_EQ(f.write(r.bytes), r.bytes.size());
        }
        GTEST_SKIP() << "wrote " << recorded.toStdString() << ".log, .received and .sent; nothing compared";
    }
    for (const Record& r : records) {
        const QByteArray want = ReadAll(QStringLiteral(":/wire/") + kRecordName + r.suffix);
        ASSERT_FALSE(want.isEmpty()) << kRecordName << r.suffix << " is not built into the test program";
        EXPECT_TRUE(r.bytes == want) << "the session differs from " << kRecordName << r.suffix << " at "
                                     << (r.lines ? LineDifference(r.bytes, want) : ByteDifference(r.bytes, want));
    }
}

// The suite may run as root, which the kernel lets past device permissions and a tty's
// exclusive mode: the session runs again as an ordinary user, with the same bytes on the wire.
TEST(UnprivilegedUser, TheWireRecordHoldsAsAnOrdinaryUser)
{
    UnprivilegedRun run;
    if (!RunAsUnprivilegedUser("WireRecord.*", run))
        GTEST_SKIP() << "not running as root, or no setpriv: the test above ran as this user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace wire_record
