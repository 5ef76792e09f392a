// The Configure Plot sheet: its pages, their transfers and checks, and the range checks
// that follow OK.
#include "ConfigurePlotSheet.h"
#include "PlotChecks.h"
#include "ScriptedUI.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// One row of the table: the limits of the three axes as text, and the answer expected for them. An
// auto flag of 1 takes that axis out of the check, so its limits may hold anything. The page is 1
// for the X axis, 2 for the left and 3 for the right Y axis, the same indexes the sheet gives its
// pages.
struct RangeCase {
    const char* name;
    int xType, xAuto;
    const char *xMin, *xMax;
    int leftAuto;
    const char *leftMin, *leftMax;
    int rightAuto;
    const char *rightMin, *rightMax;
    int page;             // -1 accepted
    const char* message;  // of the first failure
};

TEST(CheckPlotRanges, FirstFailureInOrderXLeftRight)
{
    // Dates compare as moments, not as raw day numbers: 29 December 1899 6:00 is -1.25 and 18:00
    // is -1.75, so a plain numeric comparison would refuse the right order and accept the swapped
    // one. Limits must differ as well as be in order, which is why 5 and 5.0 are refused. A nan
    // limit is refused too, although it compares as neither smaller nor larger than 10.
    const RangeCase cases[] = {
        {"date range accepted", 0, 0, "25 January 1998", "25 January 1998 8:30:00", 1, "", "", 1, "", "", -1, nullptr},
        {"date range swapped", 0, 0, "25 January 1998 8:30:00", "25 January 1998", 1, "", "", 1, "", "", 1,
         kXRangeMessage},
        {"third date form", 0, 0, "14:30:00 January 1998", "25 January 1998", 1, "", "", 1, "", "", -1, nullptr},
        {"undecodable maximum", 0, 0, "25 January 1998", "soon", 1, "", "", 1, "", "", 1, kDateDecodeMessage},
        {"undecodable minimum", 0, 0, "", "25 January 1998", 1, "", "", 1, "", "", 1, kDateDecodeMessage},
        {"equal dates", 0, 0, "25 January 1998", "25 January 1998", 1, "", "", 1, "", "", 1, kXRangeMessage},
        // Before 30 December 1899 the day number is negative and its fraction counts forward.
        {"one day before 1899", 0, 0, "29 December 1899 6:00:00", "29 December 1899 18:00:00", 1, "", "", 1, "",
         "", -1, nullptr},
        {"one day before 1899 swapped", 0, 0, "29 December 1899 18:00:00", "29 December 1899 6:00:00", 1, "", "",
         1, "", "", 1, kXRangeMessage},
        {"across 1899", 0, 0, "29 December 1899 18:00:00", "30 December 1899 6:00:00", 1, "", "", 1, "", "", -1,
         nullptr},
        {"automatic X is not checked", 0, 1, "junk", "junk", 1, "", "", 1, "", "", -1, nullptr},
        {"scans 10 to 20", 4, 0, "10", "20", 1, "", "", 1, "", "", -1, nullptr},
        {"scans reversed", 4, 0, "20", "10", 1, "", "", 1, "", "", 1, kXRangeMessage},
        {"numbers with a tail", 2, 0, "1.5 h", "2.5h", 1, "", "", 1, "", "", -1, nullptr},
        {"equal Y limits refused", 4, 1, "", "", 0, "5", "5.0", 1, "", "", 2, kLeftRangeMessage},
        {"left and right both invalid", 4, 1, "", "", 0, "9", "1", 0, "9", "1", 2, kLeftRangeMessage},
        {"right alone invalid", 4, 1, "", "", 0, "1", "9", 0, "9", "1", 3, kRightRangeMessage},
        {"X before the Y axes", 4, 0, "3", "3", 0, "9", "1", 0, "9", "1", 1, kXRangeMessage},
        {"automatic Y is not checked", 4, 1, "", "", 1, "9", "1", 1, "9", "1", -1, nullptr},
        {"undefined number refused", 4, 1, "", "", 0, "nan", "10", 1, "", "", 2, kLeftRangeMessage},
    };
    // The locale is fixed so that the English month names in the table are read the same way
    // whatever the locale of the machine.
    const CDateParser dates(QLocale(QLocale::English, QLocale::UnitedKingdom));
    for (const RangeCase& c : cases) {
        // Fresh settings for each row keep the limits of one case out of the next.
        CNimboSettings s;
        s.m_XAxisType = c.xType;
        s.m_XAutoScale = c.xAuto;
        s.m_XMinimum = QString::fromLatin1(c.xMin);
        s.m_XMaximum = QString::fromLatin1(c.xMax);
        s.m_LeftYAutoScale = c.leftAuto;
        s.m_LeftYMinimum = QString::fromLatin1(c.leftMin);
        s.m_LeftYMaximum = QString::fromLatin1(c.leftMax);
        s.m_RightYAutoScale = c.rightAuto;
        s.m_RightYMinimum = QString::fromLatin1(c.rightMin);
        s.m_RightYMaximum = QString::fromLatin1(c.rightMax);
        QString message;
        EXPECT_EQ(CheckPlotRanges(s, dates, &message), c.page) << c.name;
        // Accepted rows carry a null message and skip the comparison; fromLatin1 would turn the
        // null into an empty string and test something the table does not state.
        if (c.message) {
            EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.name;
        }
    }
}

// No test hands ui to the sheet: while the object exists, message boxes and colour dialogs are
// answered by it and recorded in it. GoogleTest builds a new fixture for each test, so the
// recorded boxes and queued colours start empty.
class SheetTest : public ::testing::Test {
protected:
    CScriptedUI ui;
};

// The result of Item is used without a check, so the id must belong to a line edit of that very
// page. The same holds for SetEdit.
QString EditText(CPlotPage* page, int id) { return page->Item<QLineEdit>(id)->text(); }
// QLineEdit does not validate text set by setText, so a text such as "12pt" reaches the check of
// the page as it stands.
void SetEdit(CPlotPage* page, int id, const QString& text) { page->Item<QLineEdit>(id)->setText(text); }

TEST_F(SheetTest, DefaultsShownWithListsInOrderAndRadiosFromFlags)
{
    CNimboSettings s;
    CConfigurePlotSheet sheet(nullptr, 0);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Configure Plot"));
    // Settings go into the sheet before DoModal, and the runner then looks at the controls the
    // pages made from them.
    sheet.LoadFrom(s);
    // The runner stands in for the modal loop: DoModal calls it with the sheet ready for use and
    // returns what it returns. It is set on the class, not on one sheet, so it is cleared after
    // use; it holds references to locals of the test.
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        EXPECT_EQ(sh.ActivePage(), 0);
        CGeneral* g = sh.General();
        EXPECT_EQ(EditText(g, 1013), QStringLiteral("QMX 12 Data"));
        EXPECT_EQ(EditText(g, 1006), QStringLiteral("24"));
        EXPECT_EQ(EditText(g, 1037), QStringLiteral("12"));
        EXPECT_EQ(EditText(g, 1038), QStringLiteral("9"));
        // m_PlotAllData 0 is "Enable Data Culling", index 1.
        EXPECT_FALSE(g->Item<QRadioButton>(1010)->isChecked());
        EXPECT_TRUE(g->Item<QRadioButton>(1011)->isChecked());

        // The position in the list is the value stored in m_XAxisType: 0 is a date axis and 4 is
        // scans, as in the range table above. Moving an entry would change the meaning of settings
        // already saved.
        auto* xType = sh.XAxis()->Item<QComboBox>(1029);
        EXPECT_EQ(xType->count(), 5);
        EXPECT_EQ(xType->itemText(0), QStringLiteral("DATE / TIME"));
        EXPECT_EQ(xType->itemText(4), QStringLiteral("SCANS"));
        EXPECT_EQ(sh.XAxis()->Item<QComboBox>(1030)->itemText(5), QStringLiteral("SOLID"));
        EXPECT_TRUE(sh.XAxis()->Item<QRadioButton>(1031)->isChecked());

        auto* leftType = sh.LeftY()->Item<QComboBox>(1046);
        EXPECT_EQ(leftType->count(), 3);
        EXPECT_EQ(leftType->currentText(), QStringLiteral("TEMPERATURE"));
        EXPECT_EQ(sh.RightY()->Item<QComboBox>(1089)->currentText(), QStringLiteral("PRESSURE"));
        EXPECT_EQ(sh.LeftY()->Item<QPushButton>(1049)->text(), QStringLiteral("Select Plot Color"));
        EXPECT_EQ(sh.RightY()->Item<QPushButton>(1091)->text(), QStringLiteral("Select Label Color"));
        return IDCANCEL;
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    CConfigurePlotSheet::SetModalRunner(nullptr);
}

// A round trip: in goes to the pages, OK reads the pages back, and StoreTo fills out. Each left Y
// member differs from its right Y twin, so a page that stored into the wrong axis would show in
// the comparison.
TEST_F(SheetTest, EverySettingGoesThroughThePagesAndBack)
{
    CNimboSettings in;
    in.m_GraphTitle = QStringLiteral("Tank 3, north wall");
    in.m_TitleFontSize = 30;
    in.m_AxisTitleFontSize = 14;
    in.m_AxisLabelFontSize = 500;  // not range-checked
    in.m_TitleColor = 0x0000AA;
    in.m_BackgroundColor = 0xEEEEEE;
    in.m_PlotAllData = 1;
    in.m_ScansToSkip = 7;
    in.m_XAxisType = X_HOURS;
    in.m_XGridStyle = GRID_DASHDOT;
    in.m_XAxisLabel = QStringLiteral("Hours");
    in.m_XLabelColor = 0x112233;
    in.m_XGridColor = 0x445566;
    in.m_XAutoScale = 0;
    in.m_XMaximum = QStringLiteral("48");
    in.m_XMinimum = QStringLiteral("2");
    in.m_XSigDigits = 2;
    in.m_XMajorDivisions = 6;
    in.m_XMinorDivisions = 4;
    in.m_LeftYAxisType = Y_PRESSURE;
    in.m_LeftYGridStyle = GRID_DOT;
    in.m_LeftYAxisLabel = QStringLiteral("mbar");
    in.m_LeftYPlotColor = 0x00FF00;
    in.m_LeftYGridColor = 0x008800;
    in.m_LeftYAutoScale = 0;
    in.m_LeftYMaximum = QStringLiteral("1050");
    in.m_LeftYMinimum = QStringLiteral("950");
    in.m_LeftYSigDigits = 0;
    in.m_LeftYMajorDivisions = 0;  // not range-checked
    in.m_LeftYMinorDivisions = 5;
    in.m_LeftYLineWidth = 3;
    in.m_RightYAxisType = Y_NONE;
    in.m_RightYGridStyle = GRID_SOLID;
    // An empty label has to survive the trip through its edit as well as a filled one.
    in.m_RightYAxisLabel = QString();
    in.m_RightYPlotColor = 0x123456;
    in.m_RightYGridColor = 0x654321;
    in.m_RightYAutoScale = 1;
    in.m_RightYMaximum = QStringLiteral("2");
    in.m_RightYMinimum = QStringLiteral("1");
    in.m_RightYSigDigits = 3;
    in.m_RightYMajorDivisions = 2;
    in.m_RightYMinorDivisions = 100;
    in.m_RightYLineWidth = 100;
    in.m_DataFilePath = QStringLiteral("/data/run.asc");

    // The sheet opens on the left Y page and the runner goes straight to OK, so the values of the
    // three pages that are not visited must come through as well.
    CConfigurePlotSheet sheet(nullptr, 2);
    sheet.LoadFrom(in);
    CConfigurePlotSheet::SetModalRunner([](CConfigurePlotSheet& sh) { return sh.OnOK() ? IDOK : IDCANCEL; });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    CConfigurePlotSheet::SetModalRunner(nullptr);

    CNimboSettings out;
    // A marker value set before StoreTo shows whether the sheet writes this member. Afterwards the
    // real path is copied over it, so that it cannot cause a difference between the two files.
    out.m_DataFilePath = QStringLiteral("kept");
    sheet.StoreTo(out);
    EXPECT_EQ(out.m_DataFilePath, QStringLiteral("kept"));  // the sheet does not touch it
    out.m_DataFilePath = in.m_DataFilePath;
    CNimboSettings* pair[2] = {&in, &out};
    // Compare member by member through the settings file form.
    QStringList lines[2];
    for (int i = 0; i < 2; ++i) {
        // The two files lie in different directories, so the comparison also relies on
        // SaveSettings not writing the path of the settings file into the file itself.
        QTemporaryDir dir;
        pair[i]->m_SettingsFilePath = dir.filePath(QStringLiteral("nimbo.cfg"));
        ASSERT_TRUE(pair[i]->SaveSettings());
        QFile f(pair[i]->m_SettingsFilePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        lines[i] = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    }
    EXPECT_EQ(lines[0], lines[1]);
    // No box at all means that the font size 500 and the 0 major divisions passed without a
    // message.
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(SheetTest, IntegerFieldsRefuseOutOfRangeAndKeepThePageOpen)
{
    struct Case {
        int page, id;
        const char* text;
        bool accepted;
        const char* message;
    };
    // Limits are inclusive: edit 1006 refuses 3 and takes 4, and edit 1039 takes 10000 and refuses
    // -1. Text that is not wholly an integer, such as "12pt", gets the message without a range.
    // Edit 1038 takes 0 and 500 because it has no such range.
    const Case cases[] = {
        {0, 1006, "3", false, "Please enter an integer between 4 and 100."},
        {0, 1006, "4", true, nullptr},
        {0, 1038, "0", true, nullptr},
        {0, 1038, "500", true, nullptr},
        {0, 1037, "101", false, "Please enter an integer between 4 and 100."},
        {0, 1039, "-1", false, "Please enter an integer between 0 and 10000."},
        {0, 1039, "10000", true, nullptr},
        {0, 1006, "12pt", false, "Please enter an integer."},
        {1, 1035, "0", false, "Please enter an integer between 1 and 100."},
        {2, 1053, "0", false, "Please enter an integer between 1 and 100."},
        {2, 1051, "0", true, nullptr},
        {3, 1100, "101", false, "Please enter an integer between 1 and 100."},
    };
    for (const Case& c : cases) {
        // Boxes pile up in ui, and the check below expects exactly one for a refused value.
        ui.Clear();
        CNimboSettings s;
        // A new sheet per row starts on page 0 again. For a bad value on page 1, 2 or 3, OnOK must
        // therefore switch to that page itself, or pageAfter would still be 0.
        CConfigurePlotSheet sheet(nullptr, 0);
        sheet.LoadFrom(s);
        bool ok = false;
        int pageAfter = -1;
        CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
            // Range checks apply to disabled edits too.
            SetEdit(sh.Page(c.page), c.id, QString::fromLatin1(c.text));
            ok = sh.OnOK();
            pageAfter = sh.ActivePage();
            return ok ? IDOK : IDCANCEL;
        });
        sheet.DoModal();
        CConfigurePlotSheet::SetModalRunner(nullptr);
        EXPECT_EQ(ok, c.accepted) << c.id << " " << c.text;
        if (!c.accepted) {
            EXPECT_EQ(pageAfter, c.page) << c.id;
            // ASSERT rather than EXPECT, because the next line reads the first element.
            ASSERT_EQ(ui.BoxTexts().size(), 1) << c.id;
            EXPECT_EQ(ui.BoxTexts()[0], QString::fromLatin1(c.message)) << c.id;
        }
    }
}

TEST_F(SheetTest, APageWithABadValueCannotBeLeft)
{
    CNimboSettings s;
    CConfigurePlotSheet sheet(nullptr, 2);
    sheet.LoadFrom(s);
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        SetEdit(sh.LeftY(), 1053, QStringLiteral("0"));
        // Changing the tab from code takes the same path as a click on it. The refused change must
        // be undone in both places: the page the sheet regards as active and the tab that is
        // shown.
        sh.findChild<QTabWidget*>()->setCurrentIndex(3);
        EXPECT_EQ(sh.ActivePage(), 2);
        EXPECT_EQ(sh.findChild<QTabWidget*>()->currentIndex(), 2);
        SetEdit(sh.LeftY(), 1053, QStringLiteral("2"));
        sh.findChild<QTabWidget*>()->setCurrentIndex(3);
        EXPECT_EQ(sh.ActivePage(), 3);
        return IDCANCEL;
    });
    sheet.DoModal();
    CConfigurePlotSheet::SetModalRunner(nullptr);
    // One message for two attempts: the second one, with the value 2, leaves the page silently.
    EXPECT_EQ(ui.BoxTexts(), QStringList{QStringLiteral("Please enter an integer between 1 and 100.")});
}

// The check of a page runs while the page is still shown: its message stands over the page
// it is about, never over the page the user was going to.
TEST(SheetPages, TheMessageOfAPageStandsOverThatPage)
{
    // It notes which tab is shown at the moment a box comes up, then lets the base class record
    // the text and give the answer. A look at the tab after the call would miss a page that was
    // changed and then set back.
    struct WatchingUI : CScriptedUI {
        QTabWidget* tabs = nullptr;
        std::vector<int> shownPages;
        int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override
        {
            shownPages.push_back(tabs ? tabs->currentIndex() : -1);
            return CScriptedUI::MessageBox(parent, text, caption, type);
        }
    } ui;
    CNimboSettings s;
    CConfigurePlotSheet sheet(nullptr, 2);
    sheet.LoadFrom(s);
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        ui.tabs = sh.findChild<QTabWidget*>();
        SetEdit(sh.LeftY(), 1053, QStringLiteral("0"));
        // One target lies after the bad page and one before it, so both directions are tried. Each
        // attempt is refused with a box of its own, which gives two entries of 2 in shownPages.
        for (int target : {3, 0})
            ui.tabs->setCurrentIndex(target);
        EXPECT_EQ(ui.tabs->currentIndex(), 2);
        return IDCANCEL;
    });
    sheet.DoModal();
    CConfigurePlotSheet::SetModalRunner(nullptr);
    EXPECT_EQ(ui.BoxTexts().size(), 2);
    EXPECT_EQ(ui.shownPages, (std::vector<int>{2, 2}));
}

TEST_F(SheetTest, ScalingRadiosGreyTheFiveRangeEdits)
{
    CNimboSettings s;
    // X starts automatic and the right Y axis fixed, so the test sees both starting states and,
    // after the clicks, a change in each direction.
    s.m_RightYAutoScale = 0;
    CConfigurePlotSheet sheet(nullptr, 0);
    sheet.LoadFrom(s);
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        const int xEdits[] = {1040, 1043, 1035, 1042, 1041};
        const int rightEdits[] = {1098, 1097, 1102, 1100, 1101};
        for (int id : xEdits)
            EXPECT_FALSE(sh.XAxis()->GetDlgItem(id)->isEnabled()) << id;  // automatic at start
        for (int id : rightEdits)
            EXPECT_TRUE(sh.RightY()->GetDlgItem(id)->isEnabled()) << id;  // fixed at start
        sh.XAxis()->Item<QRadioButton>(1036)->click();
        for (int id : xEdits)
            EXPECT_TRUE(sh.XAxis()->GetDlgItem(id)->isEnabled()) << id;
        sh.RightY()->Item<QRadioButton>(1095)->click();
        for (int id : rightEdits)
            EXPECT_FALSE(sh.RightY()->GetDlgItem(id)->isEnabled()) << id;
        // The label and the type stay usable.
        EXPECT_TRUE(sh.RightY()->GetDlgItem(1088)->isEnabled());
        return sh.OnOK() ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    CConfigurePlotSheet::SetModalRunner(nullptr);
    // The same object supplied the starting values, so both flags have to be overwritten here: X
    // from automatic to fixed, right Y from fixed to automatic.
    sheet.StoreTo(s);
    EXPECT_EQ(s.m_XAutoScale, 0);
    EXPECT_EQ(s.m_RightYAutoScale, 1);
}

TEST_F(SheetTest, ColourButtonsTakeTheChosenColourAndCancelKeepsIt)
{
    CNimboSettings s;
    CConfigurePlotSheet sheet(nullptr, 0);
    sheet.LoadFrom(s);
    // Answers are used up in the order of the clicks below: button 1005 gets the first, 1015 the
    // cancelled one and 1050 the third. Changing the order of the clicks means changing this
    // queue.
    ui.QueueColor(RGB(1, 2, 3));
    ui.QueueColor(std::nullopt);  // cancelled
    ui.QueueColor(RGB(200, 100, 50));
    CConfigurePlotSheet::SetModalRunner([&](CConfigurePlotSheet& sh) {
        sh.General()->Item<QPushButton>(1005)->click();
        sh.General()->Item<QPushButton>(1015)->click();
        sh.LeftY()->Item<QPushButton>(1050)->click();
        auto* swatch = dynamic_cast<CColorSwatch*>(sh.General()->GetDlgItem(1019));
        EXPECT_TRUE(swatch && swatch->Colour() == RGB(1, 2, 3));
        // The swatch is painted in the chosen colour.
        QImage img = swatch->grab().toImage();
        // RGB keeps red in the lowest byte, so RGB(1, 2, 3) is 0x030201, while QColor takes red
        // first. Three different components reveal a swap of red and blue. The centre pixel keeps
        // clear of a frame at the edge.
        EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(1, 2, 3));
        return sh.OnOK() ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    CConfigurePlotSheet::SetModalRunner(nullptr);
    sheet.StoreTo(s);
    EXPECT_EQ(s.m_TitleColor, RGB(1, 2, 3));
    // The cancelled dialog leaves the default white in place.
    EXPECT_EQ(s.m_BackgroundColor, 0xFFFFFFu);
    EXPECT_EQ(s.m_LeftYGridColor, RGB(200, 100, 50));
}

} // namespace
