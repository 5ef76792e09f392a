/*
 * Turns a settings object into a composed chart and draws it from the values in m_store. Compose
 * builds the axes, titles and displays and empties the store, the caller then fills the store, and
 * StyleAndAttach styles the groups and marks the chart attached. Until that last step Draw paints
 * plain white and the display queries answer as for an empty chart. Left curves use groups 0 and
 * 1, right curves groups 2 and 3, and several methods rely on this pairing. The settings are kept
 * by pointer, so they must outlive their use here.
 */
#include "plotter/chart/Chart.h"

#include "plotter/chart/CompoundDisplay.h"
#include "plotter/settings/OleDate.h"

#include <QPainter>
#include <algorithm>

// Both settings pointers are borrowed, only the display is owned. leftAxis and rightAxis record
// which Y sides Compose built, so StyleAndAttach need not read the axis types again.
struct SRGraph::Impl {
    const CNimboSettings* settings = nullptr;
    const CNimboSettings* printFlags = nullptr;
    std::unique_ptr<QMXCompoundDisplay> display;  // composed; drawn once attached
    bool attached = false;
    bool leftAxis = false, rightAxis = false;
    SRChartLayout layout;

    // The data displays of the attached chart, left first.
    QMXScatterGraph* DisplayAt(int i) const
    {
        if (!attached || !display)
            return nullptr;
        // n counts only the sides that have a display, so indexes have no gaps: with just a right
        // axis, index 0 is the right display.
        int n = 0;
        for (int m : {AXIS_LEFT, AXIS_RIGHT})
            if (QMXScatterGraph* d = display->Manager(m).Display())
                if (n++ == i)
                    return d;
        return nullptr;
    }
};

SRGraph::SRGraph() : m_impl(std::make_unique<Impl>()) {}
// Defined after Impl, because deleting it needs the full type.
SRGraph::~SRGraph() = default;

// Drops the values and the chart but keeps the settings and print flag pointers. LastLayout still
// describes the previous drawing until Draw runs again.
void SRGraph::NewDocument()
{
    m_store.ClearValues();
    m_impl->display.reset();
    m_impl->attached = false;
    m_impl->leftAxis = m_impl->rightAxis = false;
}

namespace {
bool IsYAxis(int type) { return type == Y_TEMPERATURE || type == Y_PRESSURE; }

// Font sizes come from a file nobody range-checks (and the sheet never checks the axis label
// size): a size outside 4 to 100 points, the sheet's range for the other fonts, draws at the
// setting's default, so neither 0 nor 500 takes the plot away.
int SaneFontSize(int points, int fallback)
{
    return points >= 4 && points <= 100 ? points : fallback;
}

// The fallback serves twice: it replaces a size outside the accepted range (3 points with fallback
// 24 gives 24) and is also handed to the label as its own fallback.
std::unique_ptr<SRGraphLabel> MakeTitle(const QString& text, COLORREF color, int points, int fallback)
{
    auto label = std::make_unique<SRGraphLabel>();
    label->SetText(text);
    label->SetTextColor(color);
    label->SetFontSize(SaneFontSize(points, fallback));
    label->SetFontFallback(fallback);
    return label;
}

std::unique_ptr<SRGTickMarks> MakeTicks(COLORREF color, int autoScale, int minorDivisions)
{
    auto t = std::make_unique<SRGTickMarks>();
    t->SetColor(color);
    // n divisions are parted by n - 1 ticks, so 5 divisions give 4 minor ticks, and 0 or 1 give
    // none. An automatic scale has none at all.
    t->SetMinorCount(autoScale ? 0 : std::clamp(minorDivisions - 1, 0, 100));
    t->SetLength(10);
    return t;
}

std::unique_ptr<SRGGridLines> MakeGrid(COLORREF color, int style)
{
    auto g = std::make_unique<SRGGridLines>();
    g->SetColor(color);
    g->SetPenStyle(GridStyleToPenStyle(style));
    return g;
}

// A division count of 0 or less would make an endless or backward step.
int SaneDivisions(int n) { return std::max(n, 1); }

// Lets one loop build both Y sides. The strings are pointers into the settings, so a value of this
// type must not outlive them.
struct YAxisSettings {
    int type, gridStyle;
    const QString* label;
    COLORREF plotColor, gridColor;
    int autoScale;
    const QString *maximum, *minimum;
    int sigDigits, majorDivisions, minorDivisions;
};
} // namespace

// Builds the new display in a local and installs it at the end. The chart is unattached from the
// start, so it stays blank until StyleAndAttach.
void SRGraph::Compose(const CNimboSettings& s)
{
    // Values put into the store before this call are lost; fill it afterwards.
    m_store.ClearValues();
    m_impl->settings = &s;
    m_impl->attached = false;
    auto display = std::make_unique<QMXCompoundDisplay>();
    display->SetMargins(5.0, 5.0);
    display->SetInteriorColor(s.m_BackgroundColor);

    display->Manager(AXIS_TOP).SetTitle(MakeTitle(s.m_GraphTitle, s.m_TitleColor, s.m_TitleFontSize, 24));
    display->Manager(AXIS_BOTTOM).SetTitle(MakeTitle(s.m_XAxisLabel, s.m_XLabelColor, s.m_AxisTitleFontSize, 12));

    // X range bounds of a fixed X axis: dates for DATE / TIME, numbers otherwise.
    double xMin = 0, xMax = 0;
    const bool dateAxis = s.m_XAxisType == X_DATE_TIME;
    if (dateAxis) {
        // A bound that does not parse counts as 0. If both fail the ends are equal, the step is
        // left alone, and the date scale's initial step of 0 makes it choose one from the range.
        CDateParser parser;
        if (!parser.Parse(s.m_XMinimum, &xMin))
            xMin = 0;
        if (!parser.Parse(s.m_XMaximum, &xMax))
            xMax = 0;
    } else {
        xMin = ParseSettingNumber(s.m_XMinimum);
        xMax = ParseSettingNumber(s.m_XMaximum);
    }

    std::unique_ptr<QMXScale> xScale;
    if (dateAxis)
        xScale = std::make_unique<QMXDateScale>();
    else
        xScale = std::make_unique<QMXDecimalScale>();
    xScale->SetLabelSide(0);
    xScale->SetFontSize(SaneFontSize(s.m_AxisLabelFontSize, 9), 9);
    xScale->SetColor(s.m_XLabelColor);
    xScale->SetAscending(true);
    // The style angle replaces the angle and anchor that BuildLabels would derive from the axis;
    // the label side still decides where the offset points.
    xScale->SetUseStyleAngle(45.0, ANCHOR_RIGHT_MIDDLE);
    // A fixed range the file gives backwards (the sheet refuses it) is not used by the
    // display either; its step would point the wrong way, so the scale steps by itself.
    if (s.m_XAutoScale == 0 && xMax > xMin)
        xScale->SetStep((xMax - xMin) / SaneDivisions(s.m_XMajorDivisions));
    // Equal ends draw one label, still with the digits asked for.
    if (s.m_XAutoScale == 0 && xMax >= xMin && !dateAxis)
        xScale->SetFormat(FixedDigitsFormat(s.m_XSigDigits));
    display->Manager(AXIS_BOTTOM).SetScale(std::move(xScale));
    display->Manager(AXIS_BOTTOM).SetTickMarks(MakeTicks(s.m_XLabelColor, s.m_XAutoScale, s.m_XMinorDivisions));
    display->Manager(AXIS_BOTTOM).SetGridLines(MakeGrid(s.m_XGridColor, s.m_XGridStyle));

    const YAxisSettings sides[2] = {
        {s.m_LeftYAxisType, s.m_LeftYGridStyle, &s.m_LeftYAxisLabel, s.m_LeftYPlotColor, s.m_LeftYGridColor,
         s.m_LeftYAutoScale, &s.m_LeftYMaximum, &s.m_LeftYMinimum, s.m_LeftYSigDigits, s.m_LeftYMajorDivisions,
         s.m_LeftYMinorDivisions},
        {s.m_RightYAxisType, s.m_RightYGridStyle, &s.m_RightYAxisLabel, s.m_RightYPlotColor, s.m_RightYGridColor,
         s.m_RightYAutoScale, &s.m_RightYMaximum, &s.m_RightYMinimum, s.m_RightYSigDigits, s.m_RightYMajorDivisions,
         s.m_RightYMinorDivisions},
    };
    // side is more than an index: it is also the label side (0 left of the axis, 1 right) and,
    // doubled, the first data group.
    for (int side = 0; side < 2; ++side) {
        const YAxisSettings& y = sides[side];
        (side == 0 ? m_impl->leftAxis : m_impl->rightAxis) = IsYAxis(y.type);
        if (!IsYAxis(y.type))
            continue;
        QMXAxisManager& mgr = display->Manager(side == 0 ? AXIS_LEFT : AXIS_RIGHT);
        auto scale = std::make_unique<QMXDecimalScale>();
        scale->SetColor(y.plotColor);
        scale->SetLabelSide(side);
        scale->SetVertical(true);
        scale->SetAscending(true);
        scale->SetFontSize(SaneFontSize(s.m_AxisLabelFontSize, 9), 9);
        const double yMax = ParseSettingNumber(*y.maximum), yMin = ParseSettingNumber(*y.minimum);
        // This is only a starting step, which DecimalLabelStep adapts to the room. Over 0 to 10, 5
        // divisions give 2, widened to 4, 10 or 20 if labels crowd; 2 divisions give 5, which fits
        // fewer than three times and is first cut to 0.5.
        if (y.autoScale == 0 && yMax > yMin)
            scale->SetStep((yMax - yMin) / SaneDivisions(y.majorDivisions));
        if (y.autoScale == 0 && yMax >= yMin)
            scale->SetFormat(FixedDigitsFormat(y.sigDigits));
        mgr.SetScale(std::move(scale));
        mgr.SetTitle(MakeTitle(*y.label, y.plotColor, s.m_AxisTitleFontSize, 12));
        mgr.SetTickMarks(MakeTicks(y.plotColor, y.autoScale, y.minorDivisions));
        mgr.SetGridLines(MakeGrid(y.gridColor, y.gridStyle));

        auto graph = std::make_unique<QMXScatterGraph>();
        graph->SetAxisType(dateAxis ? QMXScatterGraph::kAxisDate : QMXScatterGraph::kAxisNumber);
        graph->SetDataRange(-1, -1, side * 2, side * 2 + 1);
        if (s.m_XAutoScale == 0)
            graph->SetFixedX(xMin, xMax);
        if (y.autoScale == 0)
            graph->SetFixedY(yMin, yMax);
        // One flag covers both directions, so it is set even if only one is fixed. The automatic
        // direction gets no bounds here.
        graph->SetFixedRange(s.m_XAutoScale == 0 || y.autoScale == 0);
        mgr.SetDisplay(std::move(graph));
    }
    // The previous display is destroyed here, and pointers obtained from it die with it.
    m_impl->display = std::move(display);
}

void SRGraph::StyleAndAttach()
{
    Impl& d = *m_impl;
    if (!d.display || !d.settings)
        return;
    const CNimboSettings& s = *d.settings;
    if (d.leftAxis) {
        // Starting from the group's present style keeps every field not assigned below.
        SRGraphStyle style = m_store.GroupStyle(0);
        style.m_LineWidth = s.m_LeftYLineWidth;
        style.m_LineColor = s.m_LeftYPlotColor;
        // Replaces the low four bits with 4 and keeps the rest: 0x1F becomes 0x14.
        style.m_dwStyle = (style.m_dwStyle & ~0xFu) | 4u;
        m_store.ApplyStyleToGroups(0, 1, -1, -1, style);
    }
    if (d.rightAxis) {
        SRGraphStyle style = m_store.GroupStyle(2);
        style.m_LineWidth = s.m_RightYLineWidth;
        style.m_LineColor = s.m_RightYPlotColor;
        style.m_dwStyle = (style.m_dwStyle & ~0xFu) | 4u;
        m_store.ApplyStyleToGroups(2, 3, -1, -1, style);
        if (!d.leftAxis)
            d.display->SetXSource(0);
    }
    for (int m : {AXIS_LEFT, AXIS_RIGHT})
        if (QMXScatterGraph* g = d.display->Manager(m).Display())
            g->InvalidateRanges();  // the store was filled after composition
    // With neither Y axis there is nothing to attach, and Draw keeps painting white.
    d.attached = d.leftAxis || d.rightAxis;
}

bool SRGraph::HasDisplay() const { return m_impl->attached; }

const CNimboSettings* SRGraph::Settings() const { return m_impl->settings; }

void SRGraph::SetPrintFlags(const CNimboSettings* flags) { m_impl->printFlags = flags; }

void SRGraph::Draw(QPainter& painter, const QRect& area)
{
    Impl& d = *m_impl;
    // Reset before the early return, so a blank drawing does not leave the last chart's layout
    // behind.
    d.layout = SRChartLayout{};
    d.layout.size = area.size();
    if (!d.attached || !d.display) {
        painter.fillRect(area, Qt::white);
        return;
    }
    // Print flags, when set, take precedence, but only for the printing state and scale; colours,
    // texts and ranges remain those composed.
    const CNimboSettings* flags = d.printFlags ? d.printFlags : d.settings;
    const bool printing = flags && flags->m_bPrinting;
    const double scale = printing ? flags->m_PrintScale : 1.0;
    // A print scale that is not a sane number draws as on the screen.
    const double ps = (scale > 0 && scale < 1000) ? scale : 1.0;
    // The fraction is cut, so a scale of 2.5 gives 17 pixels, not 17.5, while the offset becomes
    // exactly 20. The limit on ps also keeps the product within int.
    const int tick = printing ? int(7 * ps) : 7;
    const double offset = printing ? 8.0 * ps : 8.0;
    for (int m : {AXIS_LEFT, AXIS_RIGHT})
        if (QMXScatterGraph* g = d.display->Manager(m).Display()) {
            // Read from the store at every drawing, so a style changed after attaching shows next
            // time. The first group of each pair speaks for both.
            const SRGraphStyle& st = m_store.GroupStyle(m == AXIS_LEFT ? 0 : 2);
            g->SetLine(st.m_LineColor, std::clamp(st.m_LineWidth, 0, 100));
        }
    d.display->Draw(painter, area, m_store, tick, offset, &d.layout);
}

const SRChartLayout& SRGraph::LastLayout() const { return m_impl->layout; }

int SRGraph::DisplayCount() const
{
    int n = 0;
    while (m_impl->DisplayAt(n))
        ++n;
    return n;
}

QRect SRGraph::DisplayRect(int display) const
{
    const QMXScatterGraph* g = m_impl->DisplayAt(display);
    return g ? g->Rect() : QRect();
}

// A display index out of range yields a default state, not an error.
SRDisplayState SRGraph::DisplayState(int display) const
{
    SRDisplayState st;
    const QMXScatterGraph* g = m_impl->DisplayAt(display);
    if (!g)
        return st;
    st.firstIndex = g->FirstIndex();
    st.lastIndex = g->LastIndex();
    st.firstGroup = g->FirstGroup();
    st.lastGroup = g->LastGroup();
    st.fixedRange = g->FixedRange();
    st.fixedX = {g->FixedXMin(), g->FixedXMax()};
    st.fixedY = {g->FixedYMin(), g->FixedYMax()};
    st.drawX = {g->DrawX().m_dMin, g->DrawX().m_dMax};
    st.drawY = {g->DrawY().m_dMin, g->DrawY().m_dMax};
    return st;
}

// Writes back what DisplayState reads except drawX and drawY, which are ignored. The fixed bounds
// are stored even when fixedRange is false.
void SRGraph::SetDisplayState(int display, const SRDisplayState& state)
{
    QMXScatterGraph* g = m_impl->DisplayAt(display);
    if (!g)
        return;
    g->SetDataRange(state.firstIndex, state.lastIndex, state.firstGroup, state.lastGroup);
    g->SetFixedX(state.fixedX.low, state.fixedX.high);
    g->SetFixedY(state.fixedY.low, state.fixedY.high);
    g->SetFixedRange(state.fixedRange);
}

bool SRGraph::NearestPoint(const QPoint& pos, int& display, int& index) const
{
    bool found = false;
    long long best = 0;
    for (int i = 0; const QMXScatterGraph* g = m_impl->DisplayAt(i); ++i) {
        int idx = 0;
        long long d2 = 0;
        // The strict comparison gives a tie to the earlier display, so with d2 at 25 on both sides
        // the left one wins. When nothing is found, display and index keep the caller's values.
        if (g->NearestPoint(m_store, pos, idx, d2) && (!found || d2 < best)) {
            found = true;
            best = d2;
            display = i;
            index = idx;
        }
    }
    return found;
}
