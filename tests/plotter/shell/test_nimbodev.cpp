// NimboDev as a user meets it, offscreen, with the dialog facade answering: the first start,
// the sheet, the file dialog, the load with its progress display, Open, the exit question and
// a file named on the command line.
#include "NimboTestSupport.h"
#include "MainFrame.h"
#include "NimboDevApp.h"
#include "NimboDevDoc.h"
#include "NimboDevView.h"
#include "ProgressStatusBar.h"
#include "common/HelpFile.h"
#include "ScriptedUI.h"
#include "plotter/chart/ChartImage.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/config/PlotChecks.h"
#include "plotter/res/resource.h"
#include "tools/asc-gen/AscGenerator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {


QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test runs in a fresh start directory, with the recent-file list kept away from the
// user's own.
class NimboDevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        CConfigurePlotSheet::SetModalRunner(nullptr);
        QDir::setCurrent(m_oldDir);
    }
    QString Cfg() const { return m_dir.filePath(QStringLiteral("nimbo.cfg")); }

    QTemporaryDir m_dir;
    QString m_oldDir;
    CScriptedUI ui;
    int m_sheets = 0;
    std::vector<int> m_sheetPages;
};

TEST_F(NimboDevTest, FirstStartShowsTheSheetWithDefaultsAndCancelLeavesAnEmptyPlot)
{
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        ++m_sheets;
        m_sheetPages.push_back(sh.ActivePage());
        EXPECT_EQ(sh.General()->Item<QLineEdit>(1013)->text(), QStringLiteral("QMX 12 Data"));
        EXPECT_TRUE(sh.XAxis()->Item<QRadioButton>(1031)->isChecked());
        return IDCANCEL;
    });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Nimbo  Quellmar Electronics, Inc."));
    EXPECT_EQ(app.m_SettingsFilePath, Cfg());
    bool firstDraw = false;
    QObject::connect(frame->View(), &CNimboDevView::FirstDrawDone, [&] { firstDraw = true; });
    ASSERT_TRUE(WaitFor([&] { return m_sheets > 0; }));
    EXPECT_TRUE(firstDraw);
    EXPECT_EQ(m_sheetPages, std::vector<int>{0});
    EXPECT_EQ(app.m_bFirstDraw, 0);
    EXPECT_TRUE(ui.FileRequests().empty());
    EXPECT_FALSE(app.Document()->chart.HasDisplay());

    // Later paints do not open it again.
    frame->View()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sheets, 1);
}

TEST_F(NimboDevTest, OkThenFileDialogThenLoadWithTheProgressDisplay)
{
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        ++m_sheets;
        return sh.OnOK() ? IDOK : IDCANCEL;
    });
    ui.QueueFile(SamplePath());
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CProgressStatusBar* bar = app.MainFrame()->StatusBar();

    // What the status bar shows while the file loads.
    struct Seen {
        int shows = 0, hides = 0;
        QRect progress, text, cancel;
        QString label;
    } seen;
    struct Filter : QObject {
        Seen& s;
        CProgressStatusBar* b;
        Filter(Seen& s, CProgressStatusBar* b) : s(s), b(b) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show) {
                ++s.shows;
                s.progress = b->ProgressCtrl()->geometry();
                s.text = b->TextCtrl()->geometry();
                s.cancel = b->CancelButton()->geometry();
                s.label = b->TextCtrl()->text();
            } else if (e->type() == QEvent::Hide) {
                ++s.hides;
            }
            return false;
        }
    } filter(seen, bar);
    bar->ProgressCtrl()->installEventFilter(&filter);

    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
    EXPECT_EQ(m_sheets, 1);
    ASSERT_EQ(ui.FileRequests().size(), 1u);
    const FileDialogRequest r = ui.FileRequests()[0];
    EXPECT_EQ(r.title, QStringLiteral("Select QMX 12 Data File to Plot"));
    EXPECT_EQ(r.defaultSuffix, QStringLiteral("asc"));
    EXPECT_TRUE(r.initialName.isEmpty());
    EXPECT_EQ(QDir(r.initialDir), QDir(m_dir.path()));
    EXPECT_EQ(app.m_DataFilePath, QFileInfo(SamplePath()).absoluteFilePath());
    EXPECT_GT(app.Document()->chart.Store().GroupSize(1), 4000);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(seen.shows, 1);
    EXPECT_EQ(seen.label, QStringLiteral("Loading Data From File"));
    EXPECT_EQ(seen.progress.x(), 5);
    EXPECT_EQ(seen.progress.y(), 2);
    EXPECT_EQ(seen.progress.width(), 160);
    EXPECT_EQ(seen.progress.height(), bar->height() - 4);
    EXPECT_EQ(seen.text.x(), 170);
    // The Cancel button ends 5 px before the right edge, the text 5 px before the button.
    EXPECT_EQ(seen.cancel.right() + 1, bar->width() - 5);
    EXPECT_EQ(seen.text.right() + 1, seen.cancel.left() - 5);
    EXPECT_FALSE(bar->ProgressCtrl()->isVisible());
    EXPECT_FALSE(bar->TextCtrl()->isVisible());
    EXPECT_EQ(bar->m_bShowProgress, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // every wait cursor restored
}

TEST_F(NimboDevTest, FirstSheetFailingACheckReloadsTheKnownFileWithoutTheFileDialog)
{
    CNimboDevApp app;
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        ++m_sheets;
        m_sheetPages.push_back(sh.ActivePage());
        if (m_sheets == 1) {
            sh.XAxis()->Item<QRadioButton>(1036)->click();
            sh.XAxis()->Item<QLineEdit>(1040)->setText(QStringLiteral("26 January 1998"));
            sh.XAxis()->Item<QLineEdit>(1043)->setText(QStringLiteral("25 January 1998"));
        } else {
            // The reopened sheet starts from the values stored by the failed OK.
            EXPECT_EQ(sh.XAxis()->Item<QLineEdit>(1040)->text(), QStringLiteral("26 January 1998"));
            sh.XAxis()->Item<QLineEdit>(1040)->setText(QStringLiteral("25 January 1998 8:00:00"));
            sh.XAxis()->Item<QLineEdit>(1043)->setText(QStringLiteral("25 January 1998 9:00:00"));
        }
        return sh.OnOK() ? IDOK : IDCANCEL;
    });
    ASSERT_TRUE(app.InitInstance({}));
    app.m_DataFilePath = SamplePath();  // as nimbo.cfg would have it
    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
    EXPECT_EQ(m_sheetPages, (std::vector<int>{0, 1}));
    EXPECT_EQ(ui.BoxTexts(), QStringList{QString::fromLatin1(kXRangeMessage)});
    EXPECT_TRUE(ui.FileRequests().empty());
    // 08:00 to 09:00 at one sample every two minutes, both ends included.
    EXPECT_EQ(app.Document()->chart.Store().GroupSize(0), 31);
}

TEST_F(NimboDevTest, OpenStartsInTheFolderOfTheLastFileAndCancelChangesNothing)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    QDir(m_dir.path()).mkdir(QStringLiteral("runs"));
    const QString last = m_dir.filePath(QStringLiteral("runs/tank.asc"));
    app.m_DataFilePath = last;
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_OPEN));
    ASSERT_EQ(ui.FileRequests().size(), 1u);
    EXPECT_EQ(QDir(ui.FileRequests()[0].initialDir), QDir(m_dir.filePath(QStringLiteral("runs"))));
    EXPECT_EQ(QDir(QDir::currentPath()), QDir(m_dir.filePath(QStringLiteral("runs"))));
    EXPECT_EQ(ui.FileRequests()[0].initialName, last);
    EXPECT_EQ(app.m_DataFilePath, last);
    EXPECT_FALSE(app.Document()->chart.HasDisplay());

    // The settings still go back to the start directory.
    app.m_bExitFromMenu = 1;
    ASSERT_TRUE(app.SaveSettings());
    EXPECT_TRUE(QFile::exists(Cfg()));
}

TEST_F(NimboDevTest, ConfigurePlotCommandOpensTheFileDialogOnlyWithoutAKnownFile)
{
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        ++m_sheets;
        m_sheetPages.push_back(sh.ActivePage());
        if (m_sheets == 1)
            return IDCANCEL;  // the first paint's sheet
        return sh.OnOK() ? IDOK : IDCANCEL;
    });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_TRUE(WaitFor([&] { return m_sheets == 1; }));

    // No data file yet: OK leads to the file dialog (cancelled here).
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_SETUP_CONFIGUREPLOT));
    EXPECT_EQ(ui.FileRequests().size(), 1u);
    EXPECT_FALSE(app.Document()->chart.HasDisplay());

    // A known file: OK reloads it without asking.
    app.m_DataFilePath = SamplePath();
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_SETUP_CONFIGUREPLOT));
    EXPECT_EQ(ui.FileRequests().size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
    EXPECT_EQ(m_sheetPages, (std::vector<int>{0, 0, 0}));

    // Cancel changes nothing, not even the plot.
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet& sh) {
        sh.General()->Item<QLineEdit>(1013)->setText(QStringLiteral("not kept"));
        return IDCANCEL;
    });
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_SETUP_CONFIGUREPLOT));
    EXPECT_EQ(app.m_GraphTitle, QStringLiteral("QMX 12 Data"));
    EXPECT_TRUE(app.Document()->chart.HasDisplay());
}

TEST_F(NimboDevTest, ExitQuestionAndTheFileItWrites)
{
    struct Case {
        const char* name;
        bool fromMenu;
        int answer;
        bool written;
    };
    const Case cases[] = {
        {"close box, No", false, IDNO, false},
        {"close box, Yes", false, IDYES, true},
        {"File > Exit", true, 0, true},
    };
    for (const Case& c : cases) {
        ui.Clear();
        QFile::remove(Cfg());
        {
            QFile f(Cfg());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("Old Title\r\n");
        }
        CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
        CNimboDevApp app;
        ASSERT_TRUE(app.InitInstance({}));
        EXPECT_EQ(app.m_GraphTitle, QStringLiteral("Old Title")) << c.name;
        app.m_GraphTitle = QStringLiteral("New, with commas");
        if (c.answer)
            ui.QueueAnswer(c.answer);
        if (c.fromMenu)
            app.MainFrame()->OnCommand(ID_APP_EXIT);
        else
            app.MainFrame()->close();
        EXPECT_FALSE(app.MainFrame()->isVisible()) << c.name;
        if (c.fromMenu)
            EXPECT_TRUE(ui.BoxTexts().isEmpty()) << c.name;
        else
            EXPECT_EQ(ui.BoxTexts(), QStringList{QStringLiteral("Save plot settings to disk?")}) << c.name;
        const QByteArray cfg = ReadAll(Cfg());
        if (c.written) {
            EXPECT_TRUE(cfg.startsWith("New, with commas\r\n24\r\n12\r\n9\r\n")) << c.name;
            EXPECT_EQ(cfg.count("\r\n"), 44) << c.name;
        } else {
            EXPECT_EQ(cfg, QByteArray("Old Title\r\n")) << c.name;
        }
    }
}

TEST_F(NimboDevTest, ADataFileOnTheCommandLineIsPlottedWithoutTheSheet)
{
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet&) {
        ++m_sheets;
        return IDCANCEL;
    });
    // A relative name, as a shell passes it.
    QFile::copy(SamplePath(), m_dir.filePath(QStringLiteral("tank.ASC")));
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("tank.ASC")}));
    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
    app.MainFrame()->View()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_sheets, 0);
    EXPECT_EQ(app.m_DataFilePath, m_dir.filePath(QStringLiteral("tank.ASC")));
    EXPECT_TRUE(ui.FileRequests().empty());
    EXPECT_TRUE(ui.BoxTexts().isEmpty());
}

TEST_F(NimboDevTest, SavedPlotComesBackFromTheArchiveAndTheRecentFileList)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    const QString archive = m_dir.filePath(QStringLiteral("plot.nimbo"));
    int points = 0;
    {
        CNimboDevApp app;
        ASSERT_TRUE(app.InitInstance({SamplePath()}));
        ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
        points = app.Document()->chart.Store().GroupSize(3);
        app.m_GraphTitle = QStringLiteral("Saved plot");
        app.Document()->LoadDataFile();  // the plot shown has the title
        ui.QueueFile(archive);
        ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_SAVE));
        ASSERT_EQ(ui.FileRequests().size(), 1u);
        EXPECT_TRUE(ui.FileRequests()[0].save);
        EXPECT_EQ(app.RecentFiles().value(0), archive);
        app.MainFrame()->OnCommand(ID_FILE_NEW);
        EXPECT_TRUE(app.Document()->chart.HasDisplay());  // New keeps a chart with components
        EXPECT_TRUE(app.DocumentPath().isEmpty());
        app.m_bExitFromMenu = 1;
    }
    ui.Clear();
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(app.RecentFiles().value(0), archive);
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_MRU_FILE1));
    EXPECT_TRUE(app.Document()->chart.HasDisplay());
    EXPECT_EQ(app.Document()->chart.Store().GroupSize(3), points);
    ASSERT_NE(app.Document()->chart.Settings(), nullptr);
    EXPECT_EQ(app.Document()->chart.Settings()->m_GraphTitle, QStringLiteral("Saved plot"));
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    // Not an archive: a message, and the plot stays.
    const QString junk = m_dir.filePath(QStringLiteral("junk.nimbo"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("NMBC but not really");
    f.close();
    EXPECT_FALSE(app.Document()->OpenArchive(junk));
    EXPECT_EQ(ui.BoxTexts().size(), 1);
    EXPECT_EQ(app.Document()->chart.Store().GroupSize(3), points);
}

// A saved plot is shown with the settings it was saved with, but the user's settings stay
// theirs: opened from the command line or the recent-file list, then File > Exit, and
// nimbo.cfg is what it was, byte for byte; the sheet still offers the user's settings.
TEST_F(NimboDevTest, OpeningASavedPlotLeavesTheUsersSettingsAlone)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    const QString archive = m_dir.filePath(QStringLiteral("plot.nimbo"));
    {
        CNimboDevApp app;
        ASSERT_TRUE(app.InitInstance({SamplePath()}));
        ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay(); }));
        app.m_GraphTitle = QStringLiteral("Saved plot");
        app.m_XAxisType = X_SCANS;
        app.Document()->LoadDataFile();
        ui.QueueFile(archive);
        ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_SAVE));
        app.m_bExitFromMenu = 1;
    }
    // The user's own settings file, another data file in it.
    CNimboSettings mine;
    mine.m_SettingsFilePath = Cfg();
    mine.m_GraphTitle = QStringLiteral("My tank");
    mine.m_LeftYAxisLabel = QStringLiteral("Celsius");
    mine.m_DataFilePath = m_dir.filePath(QStringLiteral("mine.asc"));
    ASSERT_TRUE(mine.SaveSettings());
    const QByteArray cfg = ReadAll(Cfg());

    for (const bool recent : {false, true}) {
        SCOPED_TRACE(recent ? "recent-file list" : "command line");
        ui.Clear();
        CNimboDevApp app;
        ASSERT_TRUE(app.InitInstance(recent ? QStringList{} : QStringList{archive}));
        if (recent) {
            ASSERT_EQ(app.RecentFiles().value(0), archive);
            ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_MRU_FILE1));
        }
        ASSERT_TRUE(app.Document()->chart.HasDisplay());
        ASSERT_NE(app.Document()->chart.Settings(), nullptr);
        EXPECT_EQ(app.Document()->chart.Settings()->m_GraphTitle, QStringLiteral("Saved plot"));
        EXPECT_EQ(app.Document()->chart.Settings()->m_XAxisType, X_SCANS);
        EXPECT_EQ(app.m_GraphTitle, QStringLiteral("My tank"));
        EXPECT_EQ(app.m_XAxisType, X_DATE_TIME);
        EXPECT_EQ(app.m_DataFilePath, mine.m_DataFilePath);
        // The data tip describes the plot shown: its X axis counts scans.
        CNimboDevView* view = app.MainFrame()->View();
        RenderChartImage(app.Document()->chart, QSize(800, 600));  // lays the chart out
        const QRect plot = app.Document()->chart.DisplayRect(0);
        ASSERT_FALSE(plot.isEmpty());
        const QString tip = view->DataTipText(plot.center());
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Time: "))) << tip.toStdString();
        EXPECT_FALSE(tip.contains(QLatin1Char('/'))) << tip.toStdString();
        // Printing sets its flags on the program's settings; the archive's plot follows them.
        app.m_bPrinting = 1;
        app.m_PrintScale = 3.0;
        RenderChartImage(app.Document()->chart, QSize(800, 600));
        EXPECT_EQ(app.Document()->chart.LastLayout().left.tickLength, 21);
        app.m_bPrinting = 0;
        // The sheet offers the user's settings, not the archive's.
        QString sheetTitle;
        CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sheet) {
            CNimboSettings shown;
            sheet.StoreTo(shown);
            sheetTitle = shown.m_GraphTitle;
            return IDCANCEL;
        });
        app.MainFrame()->OnCommand(ID_SETUP_CONFIGUREPLOT);
        EXPECT_EQ(sheetTitle, QStringLiteral("My tank"));
        CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
        app.MainFrame()->OnCommand(ID_APP_EXIT);
        EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
        EXPECT_EQ(ReadAll(Cfg()), cfg);
    }
}

// The window's small ways: View > Toolbar follows the tool bar however it was hidden; Exit
// and Copy have the standard prompts; the settings' question and message stand over the
// main window.
TEST_F(NimboDevTest, ToolbarItemPromptsAndTheOwnerOfTheSettingsMessages)
{
    struct OwnerUI : CScriptedUI {
        std::vector<QWidget*> owners;
        int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override
        {
            owners.push_back(parent);
            return CScriptedUI::MessageBox(parent, text, caption, type);
        }
    } owned;
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    QToolBar* bar = frame->findChild<QToolBar*>(QStringLiteral("AFX_IDW_TOOLBAR"));
    ASSERT_NE(bar, nullptr);
    QAction* item = frame->Action(ID_VIEW_TOOLBAR);
    EXPECT_TRUE(item->isChecked());
    bar->hide();  // as the tool bar's own context menu or a closed floating bar does
    EXPECT_FALSE(item->isChecked());
    bar->show();
    EXPECT_TRUE(item->isChecked());
    frame->OnCommand(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(bar->isHidden());

    EXPECT_EQ(frame->Action(ID_APP_EXIT)->statusTip(), QStringLiteral("Quit the application; prompts to save documents"));
    EXPECT_EQ(frame->Action(ID_EDIT_COPY)->statusTip(), QStringLiteral("Copy the selection and put it on the Clipboard"));

    // Yes to the question, and a settings file that cannot be written: two messages.
    app.m_SettingsFilePath = m_dir.filePath(QStringLiteral("no/such/folder/nimbo.cfg"));
    owned.QueueAnswer(IDYES);
    frame->close();
    ASSERT_EQ(owned.BoxTexts().size(), 2) << owned.BoxTexts().join('|').toStdString();
    EXPECT_EQ(owned.owners, (std::vector<QWidget*>{frame, frame}));
}

TEST_F(NimboDevTest, HelpOpensTheFileNextToTheProgramOrSaysItIsMissing)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_TRUE(app.HelpFilePath().endsWith(QStringLiteral("/NIMBODEVHELP.html")));
    QString opened;
    SetHelpOpener([&](const QString& p) {
        opened = p;
        return true;
    });
    app.MainFrame()->OnCommand(ID_HELP_FINDER);
    SetHelpOpener(nullptr);
    if (QFile::exists(app.HelpFilePath()))
        EXPECT_EQ(opened, app.HelpFilePath());
    else
        EXPECT_TRUE(ui.BoxTexts().value(0).startsWith(QStringLiteral("Cannot find the help file")));
}

} // namespace

TEST_F(NimboDevTest, ACancelledLoadKeepsThePlotShownAndItsSettings)
{
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({SamplePath()}));
    CNimboDevDoc& doc = *app.Document();
    ASSERT_TRUE(WaitFor([&] { return doc.chart.HasDisplay() && !doc.IsLoading(); }));
    const int points = doc.chart.Store().GroupSize(1);
    const double first = doc.chart.Store().GetValue(0, 1);
    const QString samplePath = app.m_DataFilePath;

    // A large file, cancelled with the button as soon as its progress shows (the load may
    // have read the whole file by then: the cancel still wins).
    const QString big = m_dir.filePath(QStringLiteral("big.asc"));
    AscGenOptions o;
    o.lines = 200000;
    std::FILE* f = std::fopen(QFile::encodeName(big).constData(), "wb");
    ASSERT_TRUE(f && WriteAscFile(f, o) && std::fclose(f) == 0);
    CProgressStatusBar* bar = app.MainFrame()->StatusBar();
    struct Canceller : QObject {
        CProgressStatusBar* bar;
        bool escape = false;  // the key instead of the button
        int clicks = 0;
        explicit Canceller(CProgressStatusBar* b) : bar(b) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show && bar->CancelButton()->isVisible()) {
                ++clicks;
                if (escape)
                    QTest::keyClick(bar->window(), Qt::Key_Escape);
                else
                    bar->CancelButton()->click();
            }
            return false;
        }
    } canceller(bar);
    bar->CancelButton()->installEventFilter(&canceller);
    std::vector<CDataFileReader::Result> ends;
    doc.SetLoadFinished([&](CDataFileReader::Result r) { ends.push_back(r); });

    ui.QueueFile(big);
    doc.OnFileOpen();
    EXPECT_TRUE(doc.IsLoading());
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(canceller.clicks, 1);
    EXPECT_EQ(ends, std::vector<CDataFileReader::Result>{CDataFileReader::Cancelled});
    EXPECT_FALSE(doc.IsLoading());
    EXPECT_EQ(app.m_DataFilePath, samplePath);  // the settings of the plot shown
    EXPECT_TRUE(doc.chart.HasDisplay());
    EXPECT_EQ(doc.chart.Store().GroupSize(1), points);
    EXPECT_EQ(doc.chart.Store().GetValue(0, 1), first);
    EXPECT_FALSE(bar->ProgressCtrl()->isVisible());
    EXPECT_FALSE(bar->CancelButton()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join(QLatin1Char('|')).toStdString();

    // Escape cancels too; a load left to run then replaces the plot.
    app.MainFrame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.MainFrame()));
    canceller.escape = true;
    ends.clear();
    ui.QueueFile(big);
    doc.OnFileOpen();
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(canceller.clicks, 2);
    EXPECT_EQ(ends, std::vector<CDataFileReader::Result>{CDataFileReader::Cancelled});
    EXPECT_EQ(doc.chart.Store().GroupSize(1), points);

    bar->CancelButton()->removeEventFilter(&canceller);
    ends.clear();
    ui.QueueFile(big);
    doc.OnFileOpen();
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }, 60000));
    EXPECT_EQ(ends.back(), CDataFileReader::Loaded);
    EXPECT_EQ(doc.chart.Store().GroupSize(1), 200000);
    EXPECT_EQ(app.m_DataFilePath, big);
}

// A load that ends while Configure Plot waits on the user (its range message, or the file
// dialog after OK) was read with the settings of its start: its chart is drawn with those,
// whatever the sheet has stored since. The load's end is the event the message box or the
// file dialog lets through, so the order is the test's, not the clock's.
TEST_F(NimboDevTest, ALoadEndingWhileTheSheetWaitsIsDrawnWithTheSettingsItWasReadWith)
{
    const QString data = m_dir.filePath(QStringLiteral("tank.asc"));
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("21.5, 1013.2, 1998-01-25, 08:00:00\r\n22.0, 1013.0, 1998-01-25, 08:02:00\r\n"
                "22.5, 1012.8, 1998-01-25, 08:04:00\r\n");
    }
    // What the sheet stores: every axis other than before, and (at first) a left range that
    // fails its check.
    CNimboSettings b;
    b.m_GraphTitle = QStringLiteral("Plot B");
    b.m_XAxisType = X_SCANS;
    b.m_XAxisLabel = QStringLiteral("Scan");
    b.m_LeftYAxisType = Y_PRESSURE;
    b.m_LeftYAxisLabel = QStringLiteral("Pressure");
    b.m_RightYAxisType = Y_TEMPERATURE;
    b.m_RightYAxisLabel = QStringLiteral("Temperature");
    CNimboSettings badB = b;
    badB.m_LeftYAutoScale = 0;
    badB.m_LeftYMaximum = QStringLiteral("1");
    badB.m_LeftYMinimum = QStringLiteral("2");

    enum How { kMessageThenCancel, kMessageThenOkThenCancelTheLoad, kFileDialogCancelled };
    const std::pair<How, const char*> cases[] = {
        {kMessageThenCancel, "range message, then Cancel in the sheet"},
        {kMessageThenOkThenCancelTheLoad, "range message, then OK, then its load cancelled"},
        {kFileDialogCancelled, "file dialog after OK, cancelled"},
    };
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        // The message box and the file dialog let the load's end through, as their own event
        // loops do.
        struct LettingThrough : CScriptedUI {
            CNimboDevDoc* doc = nullptr;
            std::vector<CDataFileReader::Result> ends;
            bool endedInside = false;
            void LetTheLoadEnd()
            {
                endedInside = WaitFor([&] { return !ends.empty(); });
            }
            int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override
            {
                LetTheLoadEnd();
                return CScriptedUI::MessageBox(parent, text, caption, type);
            }
            std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) override
            {
                LetTheLoadEnd();
                return CScriptedUI::FileDialog(parent, request);  // cancelled
            }
        } dialogs;

        CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
        CNimboDevApp app;
        ASSERT_TRUE(app.InitInstance({data}));
        CNimboDevDoc& doc = *app.Document();
        ASSERT_TRUE(WaitFor([&] { return doc.chart.HasDisplay() && !doc.IsLoading(); }));
        dialogs.doc = &doc;
        doc.SetLoadFinished([&](CDataFileReader::Result r) { dialogs.ends.push_back(r); });

        app.m_GraphTitle = QStringLiteral("Plot A");
        doc.StartLoad();  // read with A; its end waits for the GUI thread
        int sheets = 0;
        CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
            ++sheets;
            if (sheets == 1) {
                sh.LoadFrom(how == kFileDialogCancelled ? b : badB);
            } else if (how == kMessageThenCancel) {
                return IDCANCEL;
            } else {
                sh.LoadFrom(b);
                app.m_DataFilePath = SamplePath();
            }
            sh.accept();
            return IDOK;
        });
        doc.ConfigurePlot(0, how == kFileDialogCancelled);
        if (how == kMessageThenOkThenCancelTheLoad) {
            ASSERT_TRUE(doc.IsLoading());
            doc.CancelLoad();
        }
        EXPECT_TRUE(dialogs.endedInside);
        ASSERT_FALSE(dialogs.ends.empty());
        EXPECT_EQ(dialogs.ends.front(), CDataFileReader::Loaded);
        EXPECT_EQ(sheets, how == kFileDialogCancelled ? 1 : 2);
        EXPECT_EQ(dialogs.BoxTexts(), how == kFileDialogCancelled ? QStringList()
                                                                  : QStringList{QString::fromLatin1(kLeftRangeMessage)});

        // The plot of A, with A's axes, titles and data tip.
        const CNimboSettings* drawn = doc.chart.Settings();
        ASSERT_NE(drawn, nullptr);
        EXPECT_NE(drawn, static_cast<const CNimboSettings*>(&app));
        EXPECT_EQ(drawn->m_GraphTitle, QStringLiteral("Plot A"));
        EXPECT_EQ(drawn->m_XAxisType, X_DATE_TIME);
        ASSERT_EQ(doc.chart.Store().GroupSize(0), 3);
        EXPECT_GT(doc.chart.Store().GetValue(0, 0), 35000.0);  // a date, not a scan number
        EXPECT_EQ(doc.chart.Store().GetValue(0, 1), 21.5);     // the temperature, on the left
        CNimboDevView* view = app.MainFrame()->View();
        RenderChartImage(doc.chart, view->size());
        const SRChartLayout& layout = doc.chart.LastLayout();
        EXPECT_EQ(layout.title, QStringLiteral("Plot A"));
        EXPECT_EQ(layout.bottom.title, QStringLiteral("Time"));
        EXPECT_EQ(layout.left.title, QStringLiteral("Temperature"));
        EXPECT_EQ(layout.right.title, QStringLiteral("Pressure"));
        const QString tip = view->DataTipText(doc.chart.DisplayRect(0).center());
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Time: "))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("Temperature: 2"))) << tip.toStdString();

        // The program's settings: what the sheet stored, unless the load of the second OK
        // was cancelled, which goes back to the settings of the plot shown.
        if (how == kMessageThenOkThenCancelTheLoad) {
            EXPECT_EQ(app.m_GraphTitle, QStringLiteral("Plot A"));
            EXPECT_EQ(app.m_XAxisType, X_DATE_TIME);
            EXPECT_EQ(app.m_DataFilePath, data);
        } else {
            EXPECT_EQ(app.m_GraphTitle, QStringLiteral("Plot B"));
            EXPECT_EQ(app.m_XAxisType, X_SCANS);
        }
        app.m_bExitFromMenu = 1;
    }
}

// Ctrl+N keeps a chart that has components: the plot shown stays, with its values and
// settings, and a load that runs still brings its plot. Only the document's name goes, so
// Ctrl+S asks for one again.
TEST_F(NimboDevTest, NewKeepsAChartThatHasComponents)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({SamplePath()}));
    CNimboDevDoc& doc = *app.Document();
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(WaitFor([&] { return doc.chart.HasDisplay() && !doc.IsLoading(); }));
    ui.QueueFile(m_dir.filePath(QStringLiteral("plot.nimbo")));
    ASSERT_TRUE(frame->OnCommand(ID_FILE_SAVE));
    ASSERT_FALSE(app.DocumentPath().isEmpty());
    const int points = doc.chart.Store().GroupSize(1);
    const CNimboSettings* drawn = doc.chart.Settings();

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(doc.chart.HasDisplay());
    EXPECT_EQ(doc.chart.Store().GroupSize(1), points);
    EXPECT_EQ(doc.chart.Settings(), drawn);
    EXPECT_TRUE(app.DocumentPath().isEmpty());
    ui.Clear();
    ASSERT_TRUE(frame->OnCommand(ID_FILE_SAVE));  // cancelled
    EXPECT_EQ(ui.FileRequests().size(), 1u);

    std::vector<CDataFileReader::Result> ends;
    doc.SetLoadFinished([&](CDataFileReader::Result r) { ends.push_back(r); });
    app.m_ScansToSkip = 1;
    doc.StartLoad();
    QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<CDataFileReader::Result>{CDataFileReader::Loaded});
    EXPECT_EQ(doc.chart.Store().GroupSize(1), points / 2);

    // An empty chart stays white and empty.
    CNimboDevApp empty;
    EXPECT_TRUE(empty.InitInstance({}));
    empty.MainFrame()->OnCommand(ID_FILE_NEW);
    EXPECT_FALSE(empty.Document()->chart.HasDisplay());
    empty.m_bExitFromMenu = app.m_bExitFromMenu = 1;
}

// The direct print command prints on the current printer, never through the print dialog:
// here a PDF file set as the current printer (CI has no printer).
TEST_F(NimboDevTest, TheDirectPrintCommandNeedsNoDialog)
{
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet&) { return IDCANCEL; });
    CNimboDevApp app;
    ASSERT_TRUE(app.InitInstance({SamplePath()}));
    ASSERT_TRUE(WaitFor([&] { return app.Document()->chart.HasDisplay() && !app.Document()->IsLoading(); }));
    const QString pdf = m_dir.filePath(QStringLiteral("direct.pdf"));
    app.MainFrame()->View()->CurrentPrinter().setOutputFileName(pdf);
    int modals = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    watch.start(0);
    ASSERT_TRUE(app.MainFrame()->OnCommand(ID_FILE_PRINT_DIRECT));
    QCoreApplication::processEvents();
    EXPECT_EQ(modals, 0);
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join(QLatin1Char('|')).toStdString();
    app.m_bExitFromMenu = 1;
}
