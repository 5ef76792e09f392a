// The modal "Configure Plot" sheet: four pages holding copies of the plot settings. The pages
// check their ranges when left and on OK; the axis ranges are checked by the caller after OK
// (CheckPlotRanges), which reopens the sheet on the failing page.
#pragma once
#include "PlotPages.h"
#include "plotter/settings/NimboSettings.h"

#include <QDialog>
#include <functional>

class QTabWidget;

class CConfigurePlotSheet : public QDialog {
public:
    enum Page { kGeneral = 0, kXAxis = 1, kLeftY = 2, kRightY = 3 };

    CConfigurePlotSheet(QWidget* parent, int activePage);
    ~CConfigurePlotSheet() override;

    // Every setting but the data file into the page members (flags become radio indexes).
    void LoadFrom(const CNimboSettings& s);
    // Every page member back into its setting.
    void StoreTo(CNimboSettings& s) const;

    // Shows the sheet modally on its active page: IDOK or IDCANCEL.
    int DoModal();
    // OK: checks the active page, then the others; a page that fails becomes the active one
    // and the sheet stays open (false). Otherwise the sheet closes with IDOK.
    bool OnOK();

    int ActivePage() const;
    void SetActivePage(int page);
    CPlotPage* Page(int index) const;
    CGeneral* General() const { return m_pGeneral; }
    CXAXIS* XAxis() const { return m_pXAxis; }
    CYAXISA* LeftY() const { return m_pLeftY; }
    CYAXISB* RightY() const { return m_pRightY; }

    // For tests: runs in place of the modal loop, with the pages initialised;
    // returns IDOK or IDCANCEL as a person would (call OnOK to press OK).
    using ModalRunner = std::function<int(CConfigurePlotSheet&)>;
    static void SetModalRunner(ModalRunner runner);

private:
    void OnTabChanged(int index);
    void InitPages();

    QTabWidget* m_pTabs;
    CGeneral* m_pGeneral;
    CXAXIS* m_pXAxis;
    CYAXISA* m_pLeftY;
    CYAXISB* m_pRightY;
    int m_nActive = 0;
    bool m_bSwitching = false;
};
