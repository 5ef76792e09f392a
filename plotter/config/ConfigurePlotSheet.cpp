/*
 * Runs a modal four-page dialog that edits a copy of the plot settings. LoadFrom copies a
 * CNimboSettings into the page members, DoModal initialises the pages and shows the dialog, and
 * StoreTo copies the members back out. A page is checked through UpdateData(true) when the user
 * leaves its tab and again on OK, so the dialog is accepted only after all four pages pass.
 * m_nActive holds the page in force and m_bSwitching marks tab changes made by the code itself;
 * both are set through SetActivePage.
 */
#include "ConfigurePlotSheet.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Shared by every sheet in the process. While it is empty, DoModal uses exec().
CConfigurePlotSheet::ModalRunner g_runner;

// Serves both Y pages, since each side has its own set of settings fields. FromPage is the
// inverse, so a field added to one belongs in the other too.
void ToPage(CYAxisPage* p, const QString& label, int type, int grid, int lineWidth, int autoScale, const QString& min,
            const QString& max, int major, int minor, int digits, COLORREF plot, COLORREF gridColour)
{
    p->m_AxisLabel = label;
    p->m_AxisType = type;
    p->m_GridStyle = grid;
    p->m_LineWidth = lineWidth;
    // The page holds a choice index, the settings a flag, and the two run opposite ways: autoScale
    // 1 gives 0, autoScale 0 gives 1.
    p->m_nScaling = autoScale ? 0 : 1;
    p->m_Minimum = min;
    p->m_Maximum = max;
    p->m_MajorDivisions = major;
    p->m_MinorDivisions = minor;
    p->m_SigDigits = digits;
    p->m_PlotColor = plot;
    p->m_GridColor = gridColour;
}

void FromPage(const CYAxisPage* p, QString& label, int& type, int& grid, int& lineWidth, int& autoScale, QString& min,
              QString& max, int& major, int& minor, int& digits, COLORREF& plot, COLORREF& gridColour)
{
    label = p->m_AxisLabel;
    type = p->m_AxisType;
    grid = p->m_GridStyle;
    lineWidth = p->m_LineWidth;
    // Any index other than 0 counts as fixed scaling, so the flag comes back as exactly 0 or 1
    // even if a different non-zero value was loaded.
    autoScale = p->m_nScaling == 0 ? 1 : 0;
    min = p->m_Minimum;
    max = p->m_Maximum;
    major = p->m_MajorDivisions;
    minor = p->m_MinorDivisions;
    digits = p->m_SigDigits;
    plot = p->m_PlotColor;
    gridColour = p->m_GridColor;
}
} // namespace

void CConfigurePlotSheet::SetModalRunner(ModalRunner runner) { g_runner = std::move(runner); }

CConfigurePlotSheet::CConfigurePlotSheet(QWidget* parent, int activePage) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Configure Plot"));
    setObjectName(QStringLiteral("ConfigurePlotSheet"));
    m_pTabs = new QTabWidget(this);
    m_pTabs->setUsesScrollButtons(false);  // all four page titles in view
    m_pTabs->setAccessibleName(QStringLiteral("Configure Plot"));
    // The pages are created without a parent; addTab hands them to the tab widget, which deletes
    // them with the dialog.
    m_pGeneral = new CGeneral;
    m_pXAxis = new CXAXIS;
    m_pLeftY = new CYAXISA;
    m_pRightY = new CYAXISB;
    // The order here fixes the tab indexes, which are passed straight to Page(), so it has to
    // agree with the page constants.
    for (CPlotPage* p : {static_cast<CPlotPage*>(m_pGeneral), static_cast<CPlotPage*>(m_pXAxis),
                         static_cast<CPlotPage*>(m_pLeftY), static_cast<CPlotPage*>(m_pRightY)})
        m_pTabs->addTab(p, p->Title());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button does not close the dialog by itself; OnOK calls accept() once the pages have
    // passed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(buttons);
    // An index outside 0 to 3 opens the first page: both -1 and 4 give 0.
    SetActivePage(activePage >= 0 && activePage < 4 ? activePage : 0);
    // Connected last, so that adding the tabs and choosing the first page do not run the page
    // check.
    QObject::connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int i) { OnTabChanged(i); });
}

CConfigurePlotSheet::~CConfigurePlotSheet() = default;

// Gives nullptr outside the four pages. The callers here dereference the result unchecked, so
// m_nActive must stay within 0 to 3.
CPlotPage* CConfigurePlotSheet::Page(int index) const
{
    switch (index) {
    case kGeneral: return m_pGeneral;
    case kXAxis: return m_pXAxis;
    case kLeftY: return m_pLeftY;
    case kRightY: return m_pRightY;
    default: return nullptr;
    }
}

int CConfigurePlotSheet::ActivePage() const { return m_nActive; }

// setCurrentIndex emits currentChanged synchronously; the flag makes OnTabChanged ignore it, so no
// check runs. The index is not range-checked here.
void CConfigurePlotSheet::SetActivePage(int page)
{
    m_bSwitching = true;
    m_pTabs->setCurrentIndex(page);
    m_bSwitching = false;
    m_nActive = page;
}

void CConfigurePlotSheet::OnTabChanged(int index)
{
    if (m_bSwitching || index == m_nActive)
        return;
    // A page whose values do not pass its checks cannot be left. It is checked while it is
    // still the page shown, so that its message stands over the page it is about.
    const int leaving = m_nActive;
    // The tab widget has already moved on when the signal arrives. Going from page 0 to 2 shows 0
    // again, checks it, and only then shows 2; if the check fails, 0 stays.
    SetActivePage(leaving);
    if (!Page(leaving)->UpdateData(true))
        return;
    SetActivePage(index);
}

// Fills only the page members, so call it before DoModal, which then runs OnInitDialog on each
// page.
void CConfigurePlotSheet::LoadFrom(const CNimboSettings& s)
{
    CGeneral* g = m_pGeneral;
    g->m_GraphTitle = s.m_GraphTitle;
    g->m_TitleFontSize = s.m_TitleFontSize;
    g->m_AxisLabelFontSize = s.m_AxisLabelFontSize;
    g->m_AxisTitleFontSize = s.m_AxisTitleFontSize;
    g->m_ScansToSkip = s.m_ScansToSkip;
    g->m_nDataToPlot = s.m_PlotAllData ? 0 : 1;
    g->m_TitleColor = s.m_TitleColor;
    g->m_BackgroundColor = s.m_BackgroundColor;

    CXAXIS* x = m_pXAxis;
    x->m_XAxisLabel = s.m_XAxisLabel;
    x->m_XAxisType = s.m_XAxisType;
    x->m_XGridStyle = s.m_XGridStyle;
    x->m_nScaling = s.m_XAutoScale ? 0 : 1;
    x->m_XMinimum = s.m_XMinimum;
    x->m_XMaximum = s.m_XMaximum;
    x->m_XMajorDivisions = s.m_XMajorDivisions;
    x->m_XMinorDivisions = s.m_XMinorDivisions;
    x->m_XSigDigits = s.m_XSigDigits;
    x->m_XLabelColor = s.m_XLabelColor;
    x->m_XGridColor = s.m_XGridColor;

    ToPage(m_pLeftY, s.m_LeftYAxisLabel, s.m_LeftYAxisType, s.m_LeftYGridStyle, s.m_LeftYLineWidth, s.m_LeftYAutoScale,
           s.m_LeftYMinimum, s.m_LeftYMaximum, s.m_LeftYMajorDivisions, s.m_LeftYMinorDivisions, s.m_LeftYSigDigits,
           s.m_LeftYPlotColor, s.m_LeftYGridColor);
    ToPage(m_pRightY, s.m_RightYAxisLabel, s.m_RightYAxisType, s.m_RightYGridStyle, s.m_RightYLineWidth,
           s.m_RightYAutoScale, s.m_RightYMinimum, s.m_RightYMaximum, s.m_RightYMajorDivisions,
           s.m_RightYMinorDivisions, s.m_RightYSigDigits, s.m_RightYPlotColor, s.m_RightYGridColor);
}

// Copies the members as they stand, without calling UpdateData. After IDOK from DoModal, OnOK has
// already run it on every page.
void CConfigurePlotSheet::StoreTo(CNimboSettings& s) const
{
    const CGeneral* g = m_pGeneral;
    s.m_GraphTitle = g->m_GraphTitle;
    s.m_TitleFontSize = g->m_TitleFontSize;
    s.m_AxisLabelFontSize = g->m_AxisLabelFontSize;
    s.m_AxisTitleFontSize = g->m_AxisTitleFontSize;
    s.m_ScansToSkip = g->m_ScansToSkip;
    s.m_PlotAllData = g->m_nDataToPlot == 0 ? 1 : 0;
    s.m_TitleColor = g->m_TitleColor;
    s.m_BackgroundColor = g->m_BackgroundColor;

    const CXAXIS* x = m_pXAxis;
    s.m_XAxisLabel = x->m_XAxisLabel;
    s.m_XAxisType = x->m_XAxisType;
    s.m_XGridStyle = x->m_XGridStyle;
    s.m_XAutoScale = x->m_nScaling == 0 ? 1 : 0;
    s.m_XMinimum = x->m_XMinimum;
    s.m_XMaximum = x->m_XMaximum;
    s.m_XMajorDivisions = x->m_XMajorDivisions;
    s.m_XMinorDivisions = x->m_XMinorDivisions;
    s.m_XSigDigits = x->m_XSigDigits;
    s.m_XLabelColor = x->m_XLabelColor;
    s.m_XGridColor = x->m_XGridColor;

    FromPage(m_pLeftY, s.m_LeftYAxisLabel, s.m_LeftYAxisType, s.m_LeftYGridStyle, s.m_LeftYLineWidth,
             s.m_LeftYAutoScale, s.m_LeftYMinimum, s.m_LeftYMaximum, s.m_LeftYMajorDivisions, s.m_LeftYMinorDivisions,
             s.m_LeftYSigDigits, s.m_LeftYPlotColor, s.m_LeftYGridColor);
    FromPage(m_pRightY, s.m_RightYAxisLabel, s.m_RightYAxisType, s.m_RightYGridStyle, s.m_RightYLineWidth,
             s.m_RightYAutoScale, s.m_RightYMinimum, s.m_RightYMaximum, s.m_RightYMajorDivisions,
             s.m_RightYMinorDivisions, s.m_RightYSigDigits, s.m_RightYPlotColor, s.m_RightYGridColor);
}

void CConfigurePlotSheet::InitPages()
{
    for (int i = 0; i < 4; ++i)
        Page(i)->OnInitDialog();
}

bool CConfigurePlotSheet::OnOK()
{
    // Starts at the page in view and wraps round: with page 2 active the order is 2, 3, 0, 1. It
    // is fixed before the loop because SetActivePage changes m_nActive on the way.
    const int order[4] = {m_nActive, (m_nActive + 1) % 4, (m_nActive + 2) % 4, (m_nActive + 3) % 4};
    for (int i : order) {
        if (i != m_nActive)
            SetActivePage(i);  // the failing page is shown with its message
        if (!Page(i)->UpdateData(true))
            return false;
    }
    accept();
    return true;
}

int CConfigurePlotSheet::DoModal()
{
    InitPages();
    if (g_runner) {
        const int rc = g_runner(*this);
        // The runner's IDOK counts only if the dialog was really accepted, so a runner that
        // returns IDOK after a failed OnOK still yields IDCANCEL.
        return rc == IDOK && result() == QDialog::Accepted ? IDOK : IDCANCEL;
    }
    // The page's first field takes the keyboard, as it does in a property sheet.
    if (auto* first = Page(m_nActive)->findChild<QLineEdit*>())
        first->setFocus();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
