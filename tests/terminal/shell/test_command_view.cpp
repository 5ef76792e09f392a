// The command panel in the running program, against the simulated instrument: the tree from
// the bundled command file, the argument rows and preview, Execute and Abort, the messages of
// a refused argument, the tab order and the tree buttons.
#include "LiveCorvane.h"
#include "support/LogLine.h"
#include "terminal/res/resource.h"
#include "terminal/session/CorvaneEdit.h"
#include "terminal/shell/ChildFrames.h"
#include "terminal/shell/CommandView.h"
#include "terminal/shell/CorvaneApp.h"
#include "terminal/shell/CorvaneMainFrm.h"
#include "terminal/shell/StatusBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>

namespace {

struct CommandPanelFixture : LiveCorvane {
    std::vector<QString> log;
    decltype(QMUtility::SetLogSink({})) previousSink;

    void SetUp() override
    {
        LiveCorvane::SetUp();
        previousSink = QMUtility::SetLogSink([this](int, const QString& text) { log.push_back(text); });
    }
    void TearDown() override
    {
        app.reset();
        sim.reset();
        QMUtility::SetLogSink(previousSink);
        LiveCorvane::TearDown();
    }

    // The simulator as COM1, the bundled command file in the start directory, the program
    // connected with its tree loaded.
    void StartWithTree(const QStringList& simArgs = {})
    {
        CopyBundledCommandFile();
        ASSERT_NO_FATAL_FAILURE(StartSimulatorAsCom1(simArgs));
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void Start()
    {
        app = std::make_unique<CCorvaneApp>();
        ASSERT_TRUE(app->InitInstance({}));
        QTRY_VERIFY_WITH_TIMEOUT(Frame()->GetCommandPanel() && Panel()->Tree()->topLevelItemCount() == 1, kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(Alg()->Session().CommandFlags() == 0, kBoundMs);
    }

    CCommandView* Panel() { return Frame()->GetCommandPanel(); }
    CKeyTrapTreeCtrl* Tree() { return Panel()->Tree(); }
    template <class T = QWidget>
    T* Ctl(int id) { return dynamic_cast<T*>(Panel()->Control(id)); }
    QString Shown() { return Alg()->Display()->Text(); }
    QString Preview() { return Ctl<QLabel>(CCommandView::IDC_COMMAND_LINE)->text(); }
    QString GroupTitle() { return Ctl<QGroupBox>(CCommandView::IDC_ARGUMENT_GROUP)->title(); }
    bool Visible(int id) { return Panel()->Control(id)->isVisibleTo(Panel()); }
    bool Enabled(int id) { return Panel()->Control(id)->isEnabled(); }
    bool Locked() { return !Visible(CCommandView::IDC_EXECUTE) && Visible(CCommandView::IDC_ABORT) && !Tree()->isEnabled(); }
    bool Idle() { return Visible(CCommandView::IDC_EXECUTE) && !Visible(CCommandView::IDC_ABORT) && Tree()->isEnabled(); }

    // The item of the first command with that string, or of the group with that title.
    HTREEITEM Find(const QString& what, HTREEITEM parent = nullptr)
    {
        for (HTREEITEM i = Tree()->GetChildItem(parent); i; i = Tree()->GetNextSiblingItem(i)) {
            const CCommandNode* c = ::SelectedCommand(Tree()->GetItemData(i));
            if ((c && c->GetCommandString() == what) || (!c && Tree()->GetItemText(i) == what))
                return i;
            if (HTREEITEM found = Find(what, i))
                return found;
        }
        return nullptr;
    }
    void Select(const QString& what)
    {
        HTREEITEM item = Find(what);
        ASSERT_NE(item, nullptr) << what.toStdString();
        Tree()->SelectItem(item);
    }
    void TypeInto(int id, const QString& text)
    {
        auto* edit = Ctl<QLineEdit>(id);
        edit->setFocus();
        // Key clicks know ASCII only; other text comes in as typed by an input method.
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(edit, QString(c));
            else
                edit->insert(QString(c));
        }
    }

    // The lines the instrument has received (qmx64-sim --log), once a marker line sent after
    // everything else has arrived: the link keeps the order.
    QStringList ReceivedLines(const QString& logFile)
    {
        Alg()->Session().Link()->SendString("Marker\r\n", 0);
        auto read = [&] {
            QFile f(logFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                               : QStringList();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return read().contains("Marker"); }, kBoundMs));
        QStringList lines = read();
        lines.removeAll("Marker");
        return lines;
    }
    QWidget* Focused() { return QApplication::focusWidget(); }
};

#define REQUIRE_TREE(...) ASSERT_NO_FATAL_FAILURE(StartWithTree(__VA_ARGS__))

TEST_F(CommandPanelFixture, CommandWithTwoArgumentsRunsToItsReplyAndUnlocksThePanel)
{
    REQUIRE_TREE();
    HTREEITEM top = Tree()->GetChildItem(nullptr);
    EXPECT_EQ(Tree()->GetItemText(top), "QMX 64 Commands");
    EXPECT_TRUE(Tree()->IsItemBold(top));
    EXPECT_TRUE(Tree()->IsExpanded(top));
    EXPECT_EQ(Tree()->Children(top).size(), 3u);

    Select("SetChannel=");
    EXPECT_EQ(Ctl<QLabel>(CCommandView::IDC_HELP_TITLE)->text(), "Help for command SetChannel=");
    EXPECT_EQ(Ctl<QPlainTextEdit>(CCommandView::IDC_HELP_TEXT)->toPlainText(),
              "Sets the measuring range of one input channel.");
    EXPECT_EQ(GroupTitle(), "Arguments for command SetChannel=");
    EXPECT_TRUE(Enabled(CCommandView::IDC_EXECUTE)) << "enabled while the value is still empty";
    // Row 1 typed, row 2 a list with its first entry taken at once and that entry's help shown.
    EXPECT_TRUE(Visible(CCommandView::IDC_ARG1_VALUE));
    EXPECT_FALSE(Visible(CCommandView::IDC_ARG2_VALUE));
    auto* list = Ctl<QComboBox>(CCommandView::IDC_ARG2_LIST);
    ASSERT_TRUE(Visible(CCommandView::IDC_ARG2_LIST));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(list->itemText(1), "0 to 1000 kPa");
    EXPECT_EQ(Ctl<QLineEdit>(CCommandView::IDC_ARG2_DESCRIPTION)->text(), "Low range, best resolution");
    EXPECT_EQ(Ctl<QLineEdit>(CCommandView::IDC_ARG1_DESCRIPTION)->text(), "Channel, 1 to 4");
    EXPECT_EQ(Preview(), "SetChannel=,R1");

    // The preview follows every keystroke and every list change; an entry without help of
    // its own leaves the description as it was.
    TypeInto(CCommandView::IDC_ARG1_VALUE, "3");
    EXPECT_EQ(Preview(), "SetChannel=3,R1");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(Preview(), "SetChannel=3,R2");
    EXPECT_EQ(Ctl<QLineEdit>(CCommandView::IDC_ARG2_DESCRIPTION)->text(), "Low range, best resolution");

    const int finished = panelMessages.Count(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1));
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    EXPECT_STREQ(Alg()->Session().Processor()->Request().m_szCommand, "SetChannel=3,R2\r\n");
    EXPECT_TRUE(Locked());
    for (int id : {CCommandView::IDC_SHRINK, CCommandView::IDC_EXPAND, CCommandView::IDC_SHRINK_ALL,
                   CCommandView::IDC_EXPAND_ALL})
        EXPECT_FALSE(Enabled(id)) << id;

    QTRY_COMPARE_WITH_TIMEOUT(panelMessages.Count(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1)), finished + 1, kBoundMs);
    EXPECT_EQ(Alg()->Session().Processor()->Request().m_nParseResult.load(), REPORT_EXECUTED);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Enabled(CCommandView::IDC_EXPAND_ALL));
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("<Executed/>"), kBoundMs);
    const QString shown = Shown();
    EXPECT_TRUE(shown.contains("SetChannel=3,R2") && shown.indexOf("SetChannel=3,R2") < shown.indexOf("<Channel Number=\"3\" Range=\"R2\"/>"))
        << shown.toStdString();
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_F(CommandPanelFixture, RefusedArgumentIsExplainedAndNothingIsSent)
{
    REQUIRE_TREE();
    const std::string before = Alg()->Session().Processor()->Request().m_szCommand;
    Select("SetSampleInterval=");
    TypeInto(CCommandView::IDC_ARG1_VALUE, "0");
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    EXPECT_EQ(ui.BoxTexts(), QStringList({"Argument 1 is not valid.  Value must be greater than or equal to 1.",
                                          "Argument #1 is not valid."}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_EQ(Alg()->Session().Processor()->Request().m_szCommand, before);

    // Not a number: the reason comes first.
    ui.Clear();
    Ctl<QLineEdit>(CCommandView::IDC_ARG1_VALUE)->clear();
    TypeInto(CCommandView::IDC_ARG1_VALUE, "60s");
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    EXPECT_EQ(ui.BoxTexts(), QStringList({"Argument 1 is not valid.  Value must be a number.",
                                          "Argument #1 is not valid."}));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Alg()->Session().Processor()->Request().m_szCommand, before);

    // A value the panel accepts but the instrument does not: the instrument's error shows in
    // the terminal and the command still ends.
    ui.Clear();
    Select("SetSiteName=");
    TypeInto(CCommandView::IDC_ARG1_VALUE, "\xC3\xA4");  // two bytes on the line
    EXPECT_EQ(Preview(), QString::fromUtf8("SetSiteName=\xC3\xA4"));
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    EXPECT_STREQ(Alg()->Session().Processor()->Request().m_szCommand, "SetSiteName=\xC3\xA4\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kBoundMs);
    EXPECT_TRUE(ui.BoxTexts().isEmpty());

    // Nothing selected at all (the button is disabled then; the handler still guards).
    Select("Logging");
    Panel()->OnExecute();
    EXPECT_EQ(ui.BoxTexts(), QStringList({"Please select a command and try again."}));
    EXPECT_TRUE(Idle());
}

TEST_F(CommandPanelFixture, AbortDuringALongCommandPostsCommandAbortAndUnlocks)
{
    REQUIRE_TREE();
    Select("SelfTest");
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("<SetTimeout>20000</SetTimeout>"), kBoundMs);
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(Alg()->Session().CommandFlags() & CCommandProcessor::FLAG_COMMAND_IN_PROGRESS);

    Ctl<QPushButton>(CCommandView::IDC_ABORT)->click();
    // Posted to the main window, which runs Command > Abort.
    EXPECT_TRUE(Locked());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kBoundMs);
    EXPECT_EQ(Alg()->Session().CommandFlags().load(), 0);
    EXPECT_GE(panelMessages.Count(WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1)), 1);
}

TEST_F(CommandPanelFixture, KeysWhileACommandRunsStartNoSecondCommand)
{
    const QString logFile = work.filePath("received.log");
    REQUIRE_TREE({"--log", logFile});
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    Select("SelfTest");
    auto* execute = Ctl<QPushButton>(CCommandView::IDC_EXECUTE);
    auto* abort = Ctl<QPushButton>(CCommandView::IDC_ABORT);
    execute->setFocus();
    QTest::keyClick(execute, Qt::Key_Return);
    // The instrument stays silent for about 4 s after this.
    QTRY_VERIFY_WITH_TIMEOUT(Shown().contains("<SetTimeout>20000</SetTimeout>"), kBoundMs);
    ASSERT_TRUE(Locked());
    EXPECT_EQ(Focused(), abort) << "the focus is where the user can see it";

    // Keys that reach the hidden Execute (the default button) start nothing.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter})
        QTest::keyClick(execute, key);
    EXPECT_TRUE(Locked());
    EXPECT_STREQ(Alg()->Session().Processor()->Request().m_szCommand, "SelfTest\r\n");

    // A restless user: Return and Space three times wherever the focus is. The first Return
    // presses Abort; the command ends and the focus goes to the tree, where keys start nothing.
    for (int i = 0; i < 3; ++i) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            ASSERT_NE(Focused(), nullptr);
            ASSERT_TRUE(Focused()->isVisible() && Focused()->isEnabled()) << Focused()->objectName().toStdString();
            QTest::keyClick(Focused(), key);
            QCoreApplication::processEvents();  // the posted Abort runs
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle() && Alg()->Session().CommandFlags() == 0, kBoundMs);
    EXPECT_EQ(Focused(), Tree());
    EXPECT_EQ(ReceivedLines(logFile).count("SelfTest"), 1) << ReceivedLines(logFile).join('|').toStdString();
}

TEST_F(CommandPanelFixture, RefusedValueKeepsTheFocusForItsCorrection)
{
    const QString logFile = work.filePath("received.log");
    REQUIRE_TREE({"--log", logFile});
    Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
    Select("SetChannel=");
    TypeInto(CCommandView::IDC_ARG1_VALUE, "9");
    auto* execute = Ctl<QPushButton>(CCommandView::IDC_EXECUTE);
    execute->setFocus();
    QTest::keyClick(execute, Qt::Key_Space);
    EXPECT_EQ(ui.BoxTexts(), QStringList({"Argument 1 is not valid.  Value must be less than or equal to 4.",
                                          "Argument #1 is not valid."}));
    auto* value = Ctl<QLineEdit>(CCommandView::IDC_ARG1_VALUE);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Focused(), value);
    EXPECT_EQ(value->selectedText(), "9");

    // The correction replaces the value; nothing of it goes to the instrument.
    QTest::keyClicks(Focused(), "2");
    EXPECT_EQ(value->text(), "2");
    Ctl<QPushButton>(CCommandView::IDC_EXECUTE)->click();
    QTRY_VERIFY_WITH_TIMEOUT(Idle() && Alg()->Session().CommandFlags() == 0, kBoundMs);
    EXPECT_TRUE(ReceivedLines(logFile).contains("SetChannel=2,R1")) << ReceivedLines(logFile).join('|').toStdString();
}

TEST_F(CommandPanelFixture, TypedTextShowsAsTextAndDeselectingClearsThePanel)
{
    REQUIRE_TREE();
    Select("SetComment=");
    TypeInto(CCommandView::IDC_ARG1_VALUE, "<b>x");
    auto* preview = Ctl<QLabel>(CCommandView::IDC_COMMAND_LINE);
    EXPECT_EQ(preview->textFormat(), Qt::PlainText);
    EXPECT_EQ(Ctl<QLabel>(CCommandView::IDC_HELP_TITLE)->textFormat(), Qt::PlainText);
    EXPECT_EQ(Preview(), "SetComment=<b>x");

    // Ctrl+click on the selected item takes the selection away.
    HTREEITEM item = Find("SetComment=");
    const QRect r = Tree()->visualItemRect(CKeyTrapTreeCtrl::Item(item));
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    ASSERT_TRUE(Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(Enabled(CCommandView::IDC_EXECUTE));
    EXPECT_EQ(Panel()->SelectedCommand(), nullptr);
    EXPECT_EQ(GroupTitle(), "No command selected");
    EXPECT_EQ(Preview(), "");
}

TEST_F(CommandPanelFixture, SelectingGroupsAndCommandsSetsTheRows)
{
    REQUIRE_TREE();
    Select("SetLED=");
    EXPECT_EQ(GroupTitle(), "Argument for command SetLED=");
    EXPECT_FALSE(Visible(CCommandView::IDC_ARG2_VALUE)) << "one argument hides the whole second row";
    EXPECT_FALSE(Visible(CCommandView::IDC_ARG2_LIST));
    EXPECT_FALSE(Visible(CCommandView::IDC_ARG2_DESCRIPTION));
    EXPECT_EQ(Ctl<QLineEdit>(CCommandView::IDC_ARG1_DESCRIPTION)->text(), "Light state") << "Off has no help";
    EXPECT_EQ(Preview(), "SetLED=0");

    Select("StartLogging");
    EXPECT_EQ(GroupTitle(), "No Arguments for command StartLogging");
    for (int id : {CCommandView::IDC_ARG1_VALUE, CCommandView::IDC_ARG2_VALUE}) {
        EXPECT_TRUE(Visible(id));
        EXPECT_FALSE(Enabled(id));
    }
    EXPECT_TRUE(Enabled(CCommandView::IDC_EXECUTE));
    EXPECT_EQ(Preview(), "StartLogging");

    Select("Logging");
    EXPECT_FALSE(Enabled(CCommandView::IDC_EXECUTE));
    EXPECT_EQ(Ctl<QPlainTextEdit>(CCommandView::IDC_HELP_TEXT)->toPlainText(), "");
    EXPECT_EQ(Ctl<QLabel>(CCommandView::IDC_HELP_TITLE)->text(), "No command selected");
    EXPECT_EQ(GroupTitle(), "No command selected");
    EXPECT_EQ(Panel()->SelectedCommand(), nullptr);
    EXPECT_EQ(Preview(), "");
    EXPECT_TRUE(Enabled(CCommandView::IDC_SHRINK)) << "a group has children";
    Select("StartLogging");
    EXPECT_FALSE(Enabled(CCommandView::IDC_SHRINK));

    // Shrink All folds only the top item; Expand All then opens every item with children.
    HTREEITEM top = Tree()->GetChildItem(nullptr);
    Ctl<QPushButton>(CCommandView::IDC_SHRINK_ALL)->click();
    EXPECT_FALSE(Tree()->IsExpanded(top));
    for (HTREEITEM g : Tree()->Children(top))
        Tree()->Collapse(g);
    Ctl<QPushButton>(CCommandView::IDC_EXPAND_ALL)->click();
    EXPECT_TRUE(Tree()->IsExpanded(top));
    for (HTREEITEM g : Tree()->Children(top))
        EXPECT_TRUE(Tree()->IsExpanded(g)) << Tree()->GetItemText(g).toStdString();
}

TEST_F(CommandPanelFixture, LoadsAddTopItemsAndAClearKeepsTheNodes)
{
    REQUIRE_TREE();
    Select("SetComment=");
    CCommandNode* selected = Panel()->SelectedCommand();
    ASSERT_NE(selected, nullptr);
    SendMsg(Panel(), WM_COMMAND_SET_STATE, 1, 1);
    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    EXPECT_TRUE(Tree()->IsItemBold(Tree()->Children(nullptr)[1]));

    const int nodes = RegisteredCommandNodeCount();
    SendMsg(Panel(), WM_COMMAND_SET_STATE, 0, 0);
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(RegisteredCommandNodeCount(), nodes);
    EXPECT_EQ(selected->GetCommandString(), "SetComment=") << "the panel's command is still alive";
    // Nothing of the cleared tree can be sent to the instrument connected next.
    EXPECT_EQ(Panel()->SelectedCommand(), nullptr);
    EXPECT_FALSE(Enabled(CCommandView::IDC_EXECUTE));
    EXPECT_EQ(Preview(), "");

    // The file gone: the user is told, the log says so, the tree stays as it is.
    ASSERT_TRUE(QFile::remove(work.filePath("QMX_64_2_CommandSet.XML")));
    SendMsg(Panel(), WM_COMMAND_SET_STATE, 1, 1);
    const QString path = QString::fromLocal8Bit(Alg()->Session().Identification().GetCommandFilePath());
    EXPECT_EQ(ui.BoxTexts(), QStringList({"Command file is missing:\n\n" + path +
                                          "\n\nPlease contact Quellmar Electronics to obtain this file."}));
    EXPECT_NE(std::find(log.begin(), log.end(), "Command file is missing: " + path + "."), log.end());
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

TEST_F(CommandPanelFixture, TabFollowsThePanelsOrderAndEndsInTheTerminal)
{
    REQUIRE_TREE();
    Frame()->activateWindow();
    Select("SetTempAlarm=");
    auto focusIs = [](QWidget* w) { return QApplication::focusWidget() == w; };
    auto tabFrom = [&](int id) {
        QWidget* w = Panel()->Control(id);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Tab);
    };
    tabFrom(CCommandView::IDC_ARG1_VALUE);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Panel()->Control(CCommandView::IDC_ARG1_DESCRIPTION)), kBoundMs);
    tabFrom(CCommandView::IDC_ARG1_DESCRIPTION);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Panel()->Control(CCommandView::IDC_ARG2_LIST)), kBoundMs);
    tabFrom(CCommandView::IDC_ARG2_DESCRIPTION);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Panel()->Control(CCommandView::IDC_EXECUTE)), kBoundMs);

    // While a command runs (the upload locks the panel the same way) Abort takes its place.
    PostMsg(Panel(), WM_COMMAND_FINISHED, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Locked(), kBoundMs);
    tabFrom(CCommandView::IDC_ARG2_DESCRIPTION);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Panel()->Control(CCommandView::IDC_ABORT)), kBoundMs);
    QTest::keyClick(Panel()->Control(CCommandView::IDC_ABORT), Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Alg()->Display()), kBoundMs);
    PostMsg(Panel(), WM_COMMAND_FINISHED, WPARAM(-1), LPARAM(-1));
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), kBoundMs);

    // Shift+Tab goes forward too; with Execute unusable the terminal comes next.
    Select("Logging");
    tabFrom(CCommandView::IDC_ARG2_DESCRIPTION);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Alg()->Display()), kBoundMs);
    Panel()->Control(CCommandView::IDC_COMMAND_TREE)->setFocus();
    QTest::keyClick(Panel()->Control(CCommandView::IDC_COMMAND_TREE), Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(focusIs(Panel()->Control(CCommandView::IDC_SHRINK)), kBoundMs);
    // F6 is swallowed: the focus stays.
    QTest::keyClick(Panel()->Control(CCommandView::IDC_SHRINK), Qt::Key_F6);
    EXPECT_TRUE(focusIs(Panel()->Control(CCommandView::IDC_SHRINK)));
}

TEST_F(CommandPanelFixture, ControlsSitAtTheirDialogUnitPlaces)
{
    REQUIRE_TREE();
    CCommandView* p = Panel();
    EXPECT_GT(p->DUXtoSUX(), 1.0);
    EXPECT_GT(p->DUYtoSUY(), 1.0);
    EXPECT_EQ(p->Control(CCommandView::IDC_EXECUTE)->geometry(), p->DialogUnitsToPixels(10, 308, 38, 14));
    EXPECT_EQ(p->Control(CCommandView::IDC_ABORT)->geometry(), p->Control(CCommandView::IDC_EXECUTE)->geometry());
    EXPECT_EQ(p->Control(CCommandView::IDC_ARG2_LIST)->x(), p->DialogUnitsToPixels(13, 0, 0, 0).x());
    // The window grew until Execute shows above the status band.
    const QWidget* execute = p->Control(CCommandView::IDC_EXECUTE);
    QTRY_VERIFY_WITH_TIMEOUT(execute->mapTo(Frame(), QPoint(0, execute->height())).y() <=
                                 Frame()->StatusBar()->mapTo(Frame(), QPoint(0, 0)).y(),
                             kBoundMs);
}

} // namespace
