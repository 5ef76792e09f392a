// Corvane's application and main window, with a fake serial link: start-up, command line,
// layout, status band, diagnostics settings, about box, help and the shutdown.
#include "terminal/shell/AboutDlg.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"
#include "FakeSerialLink.h"
#include "ScriptedUI.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "support/DiagnosticsDlg.h"
#include "support/ProfileFile.h"
#include "terminal/res/resource.h"
#include "terminal/session/CorvaneEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty text, so a missing log makes the callers' contains()
// checks fail instead of crashing.
QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A fresh start: its own configuration and working directory, a fake link, scripted dialogs.
struct AppFixture : ::testing::Test {
    QTemporaryDir config, work;
    // Taken while the fixture is being constructed, before SetUp changes the directory, so
    // TearDown has the real one to go back to.
    QString oldDir = QDir::currentPath();
    CScriptedUI ui;
    // Not owned: the factory in SetUp hands the link over to its caller and keeps this pointer so
    // that tests can feed it and read what was sent. It is null until a link has been made and
    // must not be used after app is reset.
    CFakeSerialLink* link = nullptr;
    std::unique_ptr<CCorvaneApp> app;

    void SetUp() override
    {
        // The environment, the working directory and the hooks below have to be in place before
        // Start(), because InitInstance already works with them.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QDir::setCurrent(work.path());
        SetSerialLinkFactory([this](int) {
            auto l = std::make_unique<CFakeSerialLink>();
            link = l.get();
            return std::unique_ptr<ISerialLink>(std::move(l));
        });
        // Answers as a cancelled dialog would, leaving the settings untouched. A start with
        // nothing configured would otherwise wait on a modal dialog that nobody closes.
        CAlgorithm::SetConfigureRunner([](QWidget*, int&, int&, QString&) { return false; });
        // This identity is global and outlives a test, so values parsed by an earlier one are
        // cleared here.
        CommandLineIdentity() = {};
    }
    void TearDown() override
    {
        // The application goes first, while the hooks it may still call are in place. The log is
        // closed next, and the old directory is restored before the temporary ones are deleted
        // along with the fixture's members.
        app.reset();
        QMUtility::CDiagnostics::Cleanup();
        CCorvaneApp::SetHelpOpener(nullptr);
        CAlgorithm::SetConfigureRunner(nullptr);
        SetSerialLinkFactory(nullptr);
        QDir::setCurrent(oldDir);
        qunsetenv("XDG_CONFIG_HOME");
    }
    // InitInstance can return before the algorithm window is complete, so the event loop runs
    // until it is. A failed ASSERT in here leaves just this function, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    void Start(const QStringList& args = {})
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance(args));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetAlgorithm() && Frame()->GetAlgorithm()->IsConstructed(), 10000);
    }
    CCorvaneMainFrm* Frame() { return app->MainFrame(); }
    QString LogFile() { return work.path() + "/ErrorLog.txt"; }
};

TEST_F(AppFixture, FreshStartLogsToTheStartDirectoryAtLevelThree)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(app->StartDirectory(), work.path() + "/");
    EXPECT_EQ(app->DiagnosticsParameters().strPath, LogFile());
    EXPECT_EQ(app->DiagnosticsParameters().bLogDiagnostics, TRUE);
    EXPECT_EQ(app->DiagnosticsParameters().strAppName, "Corvane");
    QMUtility::CDiagnostics::Log("level three entry", 3);
    // Closing the log before reading it keeps the check independent of when entries are flushed to
    // disk.
    QMUtility::CDiagnostics::Cleanup();
    const QString log = ReadFile(LogFile());
    EXPECT_TRUE(log.contains("[0] Corvane is starting up.")) << log.toStdString();
    EXPECT_TRUE(log.contains("level three entry")) << "opened with level 3";

    EXPECT_EQ(Frame()->windowTitle(), "Corvane");
    EXPECT_EQ(Frame()->CommandFrame()->windowTitle(), "Send Commands");
    EXPECT_EQ(Frame()->SerialFrame()->windowTitle(), "Serial Port - Not Connected");
    // The command panel has been built, and with nothing configured the configuration comes first.
    EXPECT_TRUE(Frame()->GetCommandPanel()->ControlsCreated());
}

TEST_F(AppFixture, LoggingOffOpensNoLog)
{
    // Text that is not a number counts as zero here, which means logging off. It is written before
    // Start() because the setting is read during start-up.
    WritePrivateProfileString("Diagnostics", "LogDiagnostics", QString("abc"), CorvaneIniPath());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(QMUtility::CDiagnostics::IsOpen());
    EXPECT_FALSE(QFile::exists(LogFile()));
}

TEST_F(AppFixture, CommandLineFlags)
{
    // Either prefix works and names match in any case. The third row has no prefix, an unknown
    // name and a name without "=", so nothing is taken from it. The last row shows that the first
    // "=" ends the name: "-Version=1.0=x" gives the version "1.0=x".
    struct Case {
        QStringList args;
        QString deviceType, version, firmware;
    } cases[] = {
        {{"/DeviceType=A", "-version=B"}, "A", "B", ""},
        {{"/devicetype=A", "-FIRMWAREVERSION=3.2"}, "A", "", "3.2"},
        {{"DeviceType=A", "/Other=1", "/DeviceTypeX"}, "", "", ""},
        {{"/DeviceType="}, "", "", ""},
        {{"-Version=1.0=x", "/DeviceType=QMX 64"}, "QMX 64", "1.0=x", ""},
    };
    for (const Case& c : cases) {
        // Without this reset, a case that expects empty fields would see the values of the case
        // before it.
        CommandLineIdentity() = {};
        CCorvaneCommandLineInfo info;
        info.ParseCommandLine(c.args);
        EXPECT_EQ(CommandLineIdentity().strDeviceType, c.deviceType) << c.args.join(' ').toStdString();
        EXPECT_EQ(CommandLineIdentity().strVersion, c.version) << c.args.join(' ').toStdString();
        EXPECT_EQ(CommandLineIdentity().strFirmwareVersion, c.firmware) << c.args.join(' ').toStdString();
    }
}

TEST_F(AppFixture, LayoutOfAnEightHundredBySixHundredClientArea)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    // The client area starts below the top of the frame, so that offset is added to leave 600
    // pixels for the client area itself.
    f->resize(800, 600 + f->ClientArea()->y());
    QTRY_COMPARE_WITH_TIMEOUT(f->ClientArea()->size(), QSize(800, 600), 10000);
    f->Layout();
    // A QRect made from two points includes both, so this one is 320 wide and 582 high. That is
    // two fifths of the 800 pixels, and it leaves 600 - 582 = 18 for the status band.
    EXPECT_EQ(f->CommandFrame()->geometry(), QRect(QPoint(0, 0), QPoint(319, 581)));
    EXPECT_EQ(f->SerialFrame()->geometry(), QRect(QPoint(320, 0), QPoint(799, 581)));
    EXPECT_EQ(f->StatusBar()->PaneEdges(), (std::array<int, 4>{200, 400, 600, 800}));
    // The indicator sits in the second pane, which runs from 200 to 400: it starts 2 pixels in,
    // and 202 + 198 = 400 brings it to the pane's right edge.
    EXPECT_EQ(f->BusyIndicator()->geometry(), QRect(202, 582, 198, 18));

    // A child frame that is moved goes back to its place.
    f->SerialFrame()->move(400, 50);
    // Checked without a wait: the frame has to be put back before move() returns.
    EXPECT_EQ(f->SerialFrame()->pos(), QPoint(320, 0));

    // The terminal display fills the terminal window.
    CAlgorithm* alg = f->GetAlgorithm();
    QTRY_COMPARE_WITH_TIMEOUT(alg->Display()->size(), alg->size(), 10000);
}

TEST_F(AppFixture, StatusPanesAndBusyIndicator)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    f->SetStatusText(0, "Failed to start upload.");
    // The panes are numbered 0 to 3, so 4 and -1 fall just outside on either side and must do
    // nothing.
    f->SetStatusText(4, "ignored");
    f->SetStatusText(-1, "ignored");
    EXPECT_EQ(f->StatusBar()->Text(0), "Failed to start upload.");
    // The GUI thread sits in join() and handles no events meanwhile, so a SetStatusText that
    // waited for it would deadlock here. The text may arrive later, once the wait below runs the
    // event loop.
    std::thread worker([f] { f->SetStatusText(3, "Capturing"); });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(f->StatusBar()->Text(3), QString("Capturing"), 10000);

    CBusyProgressCtrl* busy = f->BusyIndicator();
    f->StartBusy();
    EXPECT_TRUE(busy->IsBusy());
    // The ticks are made by hand and no event loop runs in between, so a real timer can't add one.
    // Twenty ticks reach 100, the twenty-first wraps to 0.
    for (int i = 0; i < 20; ++i)
        busy->OnTimer();
    EXPECT_EQ(busy->value(), 100);
    busy->OnTimer();
    EXPECT_EQ(busy->value(), 0) << "after passing 100 it starts again";
    // One more tick moves the value off 0, so that the 0 after StopBusy shows a real reset.
    busy->OnTimer();
    f->StopBusy();
    EXPECT_FALSE(busy->IsBusy());
    EXPECT_EQ(busy->value(), 0);
}

TEST_F(AppFixture, FitCommandPanelGrowsTheWindowOnlyWhenTheButtonIsHidden)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    f->resize(800, 600);
    QTRY_COMPARE_WITH_TIMEOUT(f->height(), 600, 10000);
    // The message carries the button's top and bottom in screen coordinates, so the status band's
    // top is converted to the same system.
    const int statusTop = f->StatusBar()->mapToGlobal(QPoint(0, 0)).y();
    SendMsg(f, WM_FIT_COMMAND_PANEL, statusTop - 40, statusTop - 10);
    EXPECT_EQ(f->height(), 600);
    // The button's bottom is now 20 pixels below the top of the status band. The window grows by
    // that overlap plus a margin of 15, from 600 to 635. In the call before, the bottom was 10
    // pixels above the band and nothing changed.
    SendMsg(f, WM_FIT_COMMAND_PANEL, statusTop - 10, statusTop + 20);
    EXPECT_EQ(f->height(), 600 + 20 + 15);
    EXPECT_EQ(f->width(), 800);
}

TEST_F(AppFixture, DiagnosticsConfirmedWithLoggingOffClosesTheLogAndWritesZero)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(QMUtility::CDiagnostics::IsOpen());
    // Queued before the command because OnCommand doesn't return until the modal dialog closes;
    // the timer fires in the dialog's own event loop. The ASSERT leaves just the lambda, so a
    // dialog of another type would stay open.
    QTimer::singleShot(0, [] {
        auto* dlg = dynamic_cast<QMBuildDlg::CDiagnosticsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->LoggingCheck()->setChecked(false);
        dlg->accept();
    });
    Frame()->OnCommand(ID_WINDOW_DIAGNOSTICS);
    EXPECT_FALSE(QMUtility::CDiagnostics::IsOpen());
    QString out;
    // The default is empty, so "0" proves that the key was really written.
    GetPrivateProfileString("Diagnostics", "LogDiagnostics", "", out, 260, CorvaneIniPath());
    EXPECT_EQ(out, "0");
    GetPrivateProfileString("Diagnostics", "Path", "", out, 260, CorvaneIniPath());
    EXPECT_EQ(out, LogFile());

    // Switched on again with another path and level: the log reopens there.
    const QString other = work.path() + "/other.txt";
    QTimer::singleShot(0, [other] {
        auto* dlg = dynamic_cast<QMBuildDlg::CDiagnosticsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->LoggingCheck()->setChecked(true);
        dlg->PathEdit()->setText(other);
        dlg->LevelSpin()->setValue(0);
        dlg->accept();
    });
    Frame()->OnCommand(ID_WINDOW_DIAGNOSTICS);
    EXPECT_EQ(QMUtility::CDiagnostics::Path(), other);
    EXPECT_EQ(QMUtility::CDiagnostics::Log("routine", 2), 0) << "level 0 records failures only";
    GetPrivateProfileString("Diagnostics", "Level", "", out, 260, CorvaneIniPath());
    EXPECT_EQ(out, "0");
}

TEST_F(AppFixture, MenusFollowTheEnablingRules)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    // The actions keep their old state until this call, so it is repeated after the flags change.
    f->UpdateCommandUI();
    EXPECT_TRUE(f->Action(ID_SERIAL_CONNECT)->isEnabled());
    EXPECT_FALSE(f->Action(ID_SERIAL_DISCONNECT)->isEnabled());
    // The flag is set by hand with no upload behind it. It is cleared at the end so that the
    // shutdown doesn't find an upload it would take for a running one.
    f->GetAlgorithm()->Session().CommandFlags() = CCommandProcessor::FLAG_UPLOAD_RUNNING;
    f->UpdateCommandUI();
    EXPECT_FALSE(f->Action(ID_SERIAL_CONNECT)->isEnabled());
    EXPECT_FALSE(f->Action(ID_UPLOAD)->isEnabled());
    EXPECT_TRUE(f->Action(ID_CAPTURE)->isEnabled());
    EXPECT_TRUE(f->Action(ID_COMMAND_ABORT)->isEnabled());
    EXPECT_TRUE(f->Action(ID_WINDOW_DIAGNOSTICS)->isEnabled());
    f->GetAlgorithm()->Session().CommandFlags() = 0;
}

TEST_F(AppFixture, TabInTheTerminalMovesTheFocusToTheCommandPanel)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    f->activateWindow();
    CCorvaneEdit* display = f->GetAlgorithm()->Display();
    display->setFocus();
    QTest::keyClick(display, Qt::Key_Tab);
    // The panel passes the focus on to its command tree.
    QTRY_VERIFY_WITH_TIMEOUT(f->GetCommandPanel()->Tree()->hasFocus(), 10000);
    // Tab is used up by the focus change and must not reach the instrument as a character.
    EXPECT_EQ(link->Sent(), "");
}

TEST_F(AppFixture, ActivatingTheMainWindowAgainGivesTheTerminalTheFocus)
{
    // QTest's QTRY macros do not fail a GoogleTest test: the waits are asserted here.
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f, 10000));
    CCorvaneEdit* display = f->GetAlgorithm()->Display();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->hasFocus(); }, 10000));
    // Qt gives a reactivated window its last focus widget back. With the focus left in the panel,
    // a return to the terminal must be the main window's own doing.
    f->FocusCommandPanel();
    // The panel hands the focus on to one of its controls.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* w = QApplication::focusWidget();
        return w && (w == f->GetCommandPanel() || f->GetCommandPanel()->isAncestorOf(w));
    }, 10000));

    // Another window, then back.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 10000));
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->hasFocus(); }, 10000))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    // The key goes to whichever widget holds the focus, not to the display by name, so the "a" on
    // the link proves the whole path.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_EQ(link->Sent(), "a");
}

TEST_F(AppFixture, HelpOpensTheFileNextToTheProgramOrSaysItIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    QString opened;
    CCorvaneApp::SetHelpOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    EXPECT_EQ(app->HelpFilePath(), QCoreApplication::applicationDirPath() + "/CORVANEHELP.html");
    // Whether the help file lies beside the test program depends on the build, so both outcomes
    // are checked: it is opened without a message, or one box names it and nothing is opened.
    const bool present = QFile::exists(app->HelpFilePath());
    Frame()->OnCommand(ID_HELP_FINDER);
    if (present) {
        EXPECT_EQ(opened, app->HelpFilePath());
        EXPECT_TRUE(ui.BoxTexts().isEmpty());
    } else {
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_EQ(ui.BoxTexts().size(), 1);
        EXPECT_TRUE(ui.BoxTexts()[0].contains("CORVANEHELP.html"));
    }
}

// A newer help file kept in the start directory is the one Help opens.
TEST_F(AppFixture, HelpFileInTheStartDirectoryComesFirst)
{
    // Opening for writing creates an empty file, which is enough because its content is never read
    // here.
    QFile own(work.filePath("CORVANEHELP.html"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    ASSERT_NO_FATAL_FAILURE(Start());
    QString opened;
    CCorvaneApp::SetHelpOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    EXPECT_EQ(app->HelpFilePath(), work.filePath("CORVANEHELP.html"));
    Frame()->OnCommand(ID_HELP_FINDER);
    EXPECT_EQ(opened, work.filePath("CORVANEHELP.html"));
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(AppFixture, AboutBoxShowsNameVersionAndNotice)
{
    auto builder = CAboutDlg::Build(2007);
    CAboutDlg dlg(*builder, nullptr, "Corvane", "Version 1.01", 2007);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Corvane");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ABOUT_NAME), "Corvane, Version 1.01");
    EXPECT_TRUE(dlg.GetDlgItemText(IDC_ABOUT_NOTICE).contains("2007"));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ABOUT_VOICE_LABEL), "voice:");
    // The texts fit their controls, and OK sits below the last contact line.
    auto* notice = dlg.GetDlgItem(IDC_ABOUT_NOTICE);
    // The notice is measured as a single line in the control's own font, so a wider font or a
    // longer text would show up here as clipped.
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(dlg.GetDlgItemText(IDC_ABOUT_NOTICE)));
    EXPECT_GT(dlg.GetDlgItem(IDOK)->y(), dlg.GetDlgItem(IDC_ABOUT_FAX_VALUE)->geometry().bottom());
    // With no version the separating comma has to go too, leaving the bare name.
    CAboutDlg empty(*builder, nullptr, "Corvane", "", 2007);
    empty.show();
    EXPECT_EQ(empty.GetDlgItemText(IDC_ABOUT_NAME), "Corvane");
}

TEST_F(AppFixture, CloseDoesNotDeadlockWithAReaderBlockedOnTheDisplay)
{
    // Port index 0 is shown as COMM 1. With settings stored before the start, Corvane connects by
    // itself and a reader is running by the time the title changes.
    WriteSerialPortSettings({9600, 0, QString()});
    ASSERT_NO_FATAL_FAILURE(Start());
    CCorvaneMainFrm* f = Frame();
    QTRY_VERIFY_WITH_TIMEOUT(f->SerialFrame()->windowTitle().startsWith("Serial Port - COMM 1"), 10000);
    // The GUI thread is busy closing: the reader blocks on its first character.
    link->Feed(std::string(10000, 'q'));
    // No events are processed between the feed and this call, so the reader may be waiting on the
    // GUI thread. A close that simply waited for the reader to end would hang.
    f->close();
    // A wait of 0 passes just when the reader has already ended, so close() itself must have seen
    // to it.
    EXPECT_TRUE(link->WaitForEnd(0)) << "the reader has ended before the window is gone";
    EXPECT_EQ(link->m_nSuppress.load(), -1);
    const QString log = ReadFile(LogFile());
    EXPECT_TRUE(log.contains("[2] Corvane is shutting down.")) << log.toStdString();
    EXPECT_FALSE(QMUtility::CDiagnostics::IsOpen());
}

} // namespace
