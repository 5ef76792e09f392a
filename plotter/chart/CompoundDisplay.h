// The chart's composition: one compound display with four axis managers (bottom X axis, top
// with the chart title, left and right Y axes), each holding a scale, tick marks, grid lines,
// a data display and a title. Drawing lays the chart out in two passes (measure, then draw)
// on any painter and drawing area.
#pragma once
#include "plotter/chart/AxisScale.h"
#include "plotter/chart/Chart.h"
#include "plotter/chart/GraphLabel.h"
#include "plotter/chart/ScatterGraph.h"

#include <QRect>
#include <memory>

enum AxisManagerIndex : int { AXIS_BOTTOM = 0, AXIS_TOP = 1, AXIS_LEFT = 2, AXIS_RIGHT = 3 };

class QMXAxisManager {
public:
    // Putting a component into a slot deletes the one it held.
    void SetScale(std::unique_ptr<QMXScale> s) { m_pScale = std::move(s); }
    void SetTickMarks(std::unique_ptr<SRGTickMarks> t) { m_pTicks = std::move(t); }
    void SetGridLines(std::unique_ptr<SRGGridLines> g) { m_pGrid = std::move(g); }
    void SetDisplay(std::unique_ptr<QMXScatterGraph> d) { m_pDisplay = std::move(d); }
    void SetTitle(std::unique_ptr<SRGraphLabel> t) { m_pTitle = std::move(t); }
    QMXScale* Scale() const { return m_pScale.get(); }
    SRGTickMarks* TickMarks() const { return m_pTicks.get(); }
    SRGGridLines* GridLines() const { return m_pGrid.get(); }
    QMXScatterGraph* Display() const { return m_pDisplay.get(); }
    SRGraphLabel* Title() const { return m_pTitle.get(); }

    void SetAxisLine(QPoint start, QPoint end)
    {
        m_Start = start;
        m_End = end;
    }
    QPoint AxisStart() const { return m_Start; }
    QPoint AxisEnd() const { return m_End; }

    // Tick length and label offset, then the scale's labels on the axis line.
    void Layout(QPainter& painter, int tickLength, double labelOffset);
    // Room the axis needs beside the plot: label block + ticks + 1.25 x title (widths for a
    // vertical axis, heights for a horizontal one).
    int Extent(QPainter& painter, bool vertical) const;
    void Draw(QPainter& painter, const CGraphDataStore& store, bool verticalAxis) const;

private:
    std::unique_ptr<QMXScale> m_pScale;
    std::unique_ptr<SRGTickMarks> m_pTicks;
    std::unique_ptr<SRGGridLines> m_pGrid;
    std::unique_ptr<QMXScatterGraph> m_pDisplay;
    std::unique_ptr<SRGraphLabel> m_pTitle;
    QPoint m_Start, m_End;
};

class QMXCompoundDisplay {
public:
    static constexpr int kComponentType = 53537;  // 0xD121

    QMXAxisManager& Manager(int i) { return m_managers[i]; }
    const QMXAxisManager& Manager(int i) const { return m_managers[i]; }

    void SetInteriorColor(COLORREF c) { m_InteriorColor = c; }
    COLORREF InteriorColor() const { return m_InteriorColor; }
    // Margins in percent of the drawing area.
    void SetMargins(double horizontal, double vertical)
    {
        m_dHMargin = horizontal;
        m_dVMargin = vertical;
    }
    // 1: the bottom scale takes its range from the left display, 0: from the right one.
    void SetXSource(int s) { m_nXSource = s; }
    int XSource() const { return m_nXSource; }

    // Lays out and draws into area. tickLength and labelOffset are 7 and 8 on the screen and
    // grow with the print scale. layout (optional) receives what was drawn where.
    void Draw(QPainter& painter, const QRect& area, const CGraphDataStore& store, int tickLength,
              double labelOffset, SRChartLayout* layout = nullptr);

    // Plot rectangle of the last drawing pass.
    QRect PlotRect() const { return m_Plot; }

private:
    void LayAxisLines();
    void CoupleRanges(const CGraphDataStore& store);

    QMXAxisManager m_managers[4];
    COLORREF m_InteriorColor = 0xFFFFFF;
    double m_dHMargin = 5.0, m_dVMargin = 5.0;
    int m_nXSource = 1;
    QRect m_Plot;
};
