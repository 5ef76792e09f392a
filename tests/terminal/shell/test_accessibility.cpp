// Corvane with a screen reader and with the keyboard alone, against the simulated instrument:
// every window and dialog read through QAccessible (names, mnemonics), the names of the
// argument rows as the selected command changes, and a command chosen, filled in, executed
// and its reply read with key events only.
#include "AccessibilityWalk.h"
#include "LiveCorvane.h"
#include "support/DiagnosticsDlg.h"
#include "terminal/res/resource.h"
#include "terminal/serial/ConfigureSerialPort.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/AboutDlg.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"
#include "terminal/upload/UploadDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace corvane_a11y {

using QmAccessibility::Problems;

struct AccessibleCorvane : LiveCorvane {
    // The simulator as COM1 and the bundled command file in the start directory; then Start().
    void StartConnected()
    {
        CopyBundledCommandFile();
        ASSERT_NO_FATAL_FAILURE(StartSimulatorAsCom1());
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    // Connected, tree loaded, identification over; the window shown as a user sees it.
    void Start()
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance({}));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetCommandPanel() && Panel()->Tree()->topLevelItemCount() == 1, kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().CommandFlags() == 0, kBoundMs);
        Frame()->show();
        Frame()->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == Frame(), kBoundMs);
    }

    CCommandView* Panel() { return Frame()->GetCommandPanel(); }
    QWidget* Ctl(int id) { return Panel()->Control(id); }
    QString Shown() { return Alg()->Display()->Text(); }
    QWidget* Focused() { return QApplication::focusWidget(); }

    HTREEITEM Find(const QString& command, HTREEITEM parent = nullptr)
    {
        CKeyTrapTreeCtrl* tree = Panel()->Tree();
        for (HTREEITEM i = tree->GetChildItem(parent); i; i = tree->GetNextSiblingItem(i)) {
            const CCommandNode* c = ::SelectedCommand(tree->GetItemData(i));
            if (c && c->GetCommandString() == command)
                return i;
            if (HTREEITEM found = Find(command, i))
                return found;
        }
        return nullptr;
    }
};

#undef REQUIRE_SIMULATOR  // one of its own (the unity build puts the live tests together)
#define REQUIRE_SIMULATOR() ASSERT_NO_FATAL_FAILURE(StartConnected())

std::string Joined(const QStringList& problems) { return problems.join(QLatin1Char('\n')).toStdString(); }

// A dialog shown modeless for the walk, then closed.
QStringList DialogProblems(QDialog& dialog, QStringList* named = nullptr)
{
    dialog.show();
    QCoreApplication::processEvents();
    QStringList problems = Problems(&dialog, named);
    dialog.reject();
    return problems;
}

TEST_F(AccessibleCorvane, EveryWindowAndDialogNamesItsControlsWithoutMnemonicClashes)
{
    REQUIRE_SIMULATOR();
    CKeyTrapTreeCtrl* tree = Panel()->Tree();
    // The main window with nothing selected, then with each kind of command: the rows shown
    // change with it, and so do their names.
    struct State {
        const char* command;  // "" for nothing selected
        QStringList names;    // names that must be among the window's
        QStringList absent;   // names that must not (rows the command does not use)
        const char* list;     // what the second row's list is described as ("": hidden)
    } states[] = {
        {"", {"QMX 64 Commands", "Instrument output", "Shrink", "Expand All", "Execute", "No command selected",
              "Argument 1", "Argument 2 help"}, {}, ""},
        {"GetStatus", {"Help for command GetStatus", "Argument 1"}, {}, ""},
        {"SetSampleInterval=", {"Argument 1: Seconds, 1 to 86400", "Argument 1 help"}, {"Argument 2", "Argument 2 help"}, ""},
        {"SetChannel=", {"Argument 1: Channel, 1 to 4", "Argument 2 help"}, {}, "Argument 2: Range. One of 2 entries"},
        {"SetTempAlarm=", {"Argument 1: Degrees Celsius", "Argument 2 help"}, {"Argument 1: Channel, 1 to 4"},
         "Argument 2: Action on alarm. One of 2 entries"},
        {"", {"Argument 1"}, {"Argument 1: Degrees Celsius"}, ""},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.command);
        if (*s.command)
            tree->SelectItem(Find(s.command));
        else
            tree->clearSelection();
        QStringList named;
        EXPECT_TRUE(Problems(Frame(), &named).isEmpty()) << Joined(Problems(Frame()));
        for (const QString& name : s.names)
            EXPECT_TRUE(named.contains(name)) << name.toStdString() << " not in: " << Joined(named);
        for (const QString& name : s.absent)
            EXPECT_FALSE(named.contains(name)) << name.toStdString();
        if (*s.list)
            EXPECT_EQ(QmAccessibility::Description(Ctl(CCommandView::IDC_ARG2_LIST)), s.list);
    }
    EXPECT_EQ(QmAccessibility::Description(Ctl(CCommandView::IDC_ARG1_VALUE)), "") << "no command shown";

    // The status panes say what they show.
    Frame()->SetStatusText(3, "Capturing to run.cap.");
    QStringList panes;
    for (QLabel* pane : Frame()->StatusBar()->findChildren<QLabel*>())
        panes << QmAccessibility::Name(pane);
    EXPECT_EQ(panes, QStringList({"Messages", "Busy", "Upload file", "Capture: Capturing to run.cap."}));
    Frame()->SetStatusText(3, "");
    EXPECT_EQ(QmAccessibility::Name(Frame()->StatusBar()->findChildren<QLabel*>().value(3)), "Capture");

    // The dialogs, each as the program builds it.
    CConfigureSerialPort serial(Frame(), 0, 115200, sim->Path());
    EXPECT_TRUE(DialogProblems(serial).isEmpty()) << Joined(DialogProblems(serial));

    CUploadParameters parameters;
    parameters.m_nBytesStored = 4096;
    CUploadDialog upload(&parameters, Frame(), "QMX 64", "640123");
    for (int range : {CUploadDialog::IDC_ALL, CUploadDialog::IDC_RANGE}) {
        upload.Radio(range)->click();
        QStringList named;
        EXPECT_TRUE(DialogProblems(upload, &named).isEmpty()) << Joined(DialogProblems(upload));
        if (range == CUploadDialog::IDC_RANGE)
            for (const char* name : {"Beginning with byte #", "Number of bytes to upload", "Block size [bytes]", "Upload file"})
                EXPECT_TRUE(named.contains(name)) << name << " not in: " << Joined(named);
    }

    QMBuildDlg::SDiagnosticsDlgParamaters diagnostics;
    diagnostics.strAppName = "Corvane";
    diagnostics.strPath = work.filePath("ErrorLog.txt");
    QMBuildDlg::CDiagnosticsDlg diagnosticsDlg(diagnostics, Frame());
    QStringList named;
    EXPECT_TRUE(DialogProblems(diagnosticsDlg, &named).isEmpty()) << Joined(DialogProblems(diagnosticsDlg));
    EXPECT_TRUE(named.contains("Log file:")) << Joined(named);

    std::unique_ptr<CBuildDlg> builder = CAboutDlg::Build(2024);
    CAboutDlg about(*builder, Frame(), "Corvane", "Version 1.0", 2024);
    EXPECT_TRUE(DialogProblems(about).isEmpty()) << Joined(DialogProblems(about));

    // The capture's file dialog as the program shows it.
    QFileDialog capture(Frame(), QString(), work.path(), QStringLiteral("Text Files (*.cap)"));
    capture.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_TRUE(DialogProblems(capture).isEmpty()) << Joined(DialogProblems(capture));
}

// Key events only, each to the widget with the focus, as a keyboard sends them.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClick(focus, key, modifiers);
}

void TypeText(const char* text)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    QTest::keyClicks(focus, text);
}

TEST_F(AccessibleCorvane, KeyboardAloneChoosesACommandFillsItInExecutesItAndReadsTheReply)
{
    REQUIRE_SIMULATOR();
    CKeyTrapTreeCtrl* tree = Panel()->Tree();
    QTRY_VERIFY_WITH_TIMEOUT(Focused() == Alg()->Display(), kBoundMs);

    // Tab leaves the terminal for the command tree; the arrows walk it (Right opens a group).
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Tab));
    QTRY_VERIFY_WITH_TIMEOUT(Focused() == tree, kBoundMs);
    auto current = [&] { return tree->currentItem() ? tree->currentItem()->text(0) : QString(); };
    for (int i = 0; i < 20 && current() != "Configuration"; ++i)
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
    ASSERT_EQ(current(), "Configuration");
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Right));
    for (int i = 0; i < 20 && current() != "Set channel range"; ++i)
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
    ASSERT_EQ(current(), "Set channel range");
    ASSERT_EQ(Panel()->SelectedCommand(), ::SelectedCommand(tree->GetItemData(tree->GetSelectedItem())));

    // Tab follows the layout: past the tree buttons that can act on a command and the help
    // box to the first value; then its help, then the second row's list.
    const int path[] = {CCommandView::IDC_SHRINK_ALL, CCommandView::IDC_EXPAND_ALL, CCommandView::IDC_HELP_TEXT,
                        CCommandView::IDC_ARG1_VALUE};
    for (int id : path) {
        ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Tab));
        QTRY_VERIFY_WITH_TIMEOUT(Focused() == Ctl(id), kBoundMs);
    }
    EXPECT_EQ(QmAccessibility::Name(Focused()), "Argument 1: Channel, 1 to 4");
    ASSERT_NO_FATAL_FAILURE(TypeText("3"));
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Tab));
    QTRY_VERIFY_WITH_TIMEOUT(Focused() == Ctl(CCommandView::IDC_ARG2_LIST), kBoundMs);
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_Down));
    EXPECT_EQ(QmAccessibility::Name(Focused()), "0 to 1000 kPa");

    // Alt+E executes from wherever the focus is; the reply shows in the terminal display,
    // and a screen reader reads it there as text.
    ASSERT_NO_FATAL_FAILURE(Press(Qt::Key_E, Qt::AltModifier));
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("<Channel Number=\"3\" Range=\"R2\"/>"), kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(Ctl(CCommandView::IDC_EXECUTE)->isVisible() && tree->isEnabled(), kBoundMs);
    EXPECT_STREQ(Alg()->Session().Processor()->Request().m_szCommand, "SetChannel=3,R2\r\n");
    QAccessibleInterface* display = QAccessible::queryAccessibleInterface(Alg()->Display());
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->textInterface(), nullptr);
    const QString read = display->textInterface()->text(0, display->textInterface()->characterCount());
    EXPECT_TRUE(read.contains("<Channel Number=\"3\" Range=\"R2\"/>")) << read.toStdString();
    EXPECT_EQ(display->text(QAccessible::Name), "Instrument output");
    // The focus never rests on a control that went away.
    ASSERT_NE(Focused(), nullptr);
    EXPECT_TRUE(Focused()->isVisible() && Focused()->isEnabled());
}

} // namespace corvane_a11y
