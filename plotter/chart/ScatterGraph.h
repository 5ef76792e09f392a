// One data series of the chart: a line through the (X, Y) pairs of a group pair, in the plot
// rectangle the compound display gives it, with the data range the axis scales take over.
//
// Drawing is one pass over the samples: pixel positions are whole numbers, so a run of
// consecutive samples on one pixel column covers exactly that column between its lowest and
// highest point, and the run's first, lowest, highest and last point draw the same pixels as
// all its segments. The work left for the painter grows with the plot's width, not with the
// number of samples.
#pragma once
#include "plotter/chart/GraphDataStore.h"

#include <QPoint>
#include <QRect>

class QPainter;

// A min/max accumulator.
struct CScale {
    double m_dMax = 0.0;
    double m_dMin = 0.0;
    bool m_bEmpty = true;
    void Clear() { *this = CScale{}; }
    void Add(double v)
    {
        if (m_bEmpty) {
            m_dMin = m_dMax = v;
            m_bEmpty = false;
        } else {
            if (v < m_dMin)
                m_dMin = v;
            if (v > m_dMax)
                m_dMax = v;
        }
    }
    double Extent() const { return m_dMax - m_dMin; }
};

class QMXScatterGraph {
public:
    // Axis type of the first style word: date/time X axis or a plain number axis.
    static constexpr int kAxisDate = 0x1A;
    static constexpr int kAxisNumber = 0x0F;
    static constexpr int kGraphTypeXYLine = 0x15;

    void SetDataRange(int firstIndex, int lastIndex, int firstGroup, int lastGroup);
    int FirstIndex() const { return m_nFirstIndex; }
    int LastIndex() const { return m_nLastIndex; }
    int FirstGroup() const { return m_nFirstGroup; }
    int LastGroup() const { return m_nLastGroup; }
    void SetAxisType(int type) { m_nAxisType = type; }
    int AxisType() const { return m_nAxisType; }

    // Fixed ranges, used while the fixed-range flag is on and maximum > minimum.
    void SetFixedX(double minimum, double maximum);
    void SetFixedY(double minimum, double maximum);
    void SetFixedRange(bool on);
    bool FixedRange() const { return m_bFixedRange; }
    double FixedXMin() const { return m_dFixedXMin; }
    double FixedXMax() const { return m_dFixedXMax; }
    double FixedYMin() const { return m_dFixedYMin; }
    double FixedYMax() const { return m_dFixedYMax; }

    // Data ranges: the exact extent of the samples, restricted to those inside the other
    // axis's fixed range; a fixed range replaces the data range of its own axis.
    void ComputeRanges(const CGraphDataStore& store);
    bool RangesValid() const { return m_bRangesValid; }
    void InvalidateRanges() { m_bRangesValid = false; }
    const CScale& XRange() const { return m_XRange; }
    const CScale& YRange() const { return m_YRange; }

    // The ranges the scales gave back, used to map values to pixels.
    void SetDrawRanges(const CScale& x, const CScale& y)
    {
        m_DrawX = x;
        m_DrawY = y;
    }
    const CScale& DrawX() const { return m_DrawX; }
    const CScale& DrawY() const { return m_DrawY; }

    // Plot rectangle: left, top, right, bottom (inclusive pixel edges).
    void SetRect(const QRect& r) { m_Rect = r; }
    QRect Rect() const { return m_Rect; }

    // Line colour and width of the series (from the group style).
    void SetLine(COLORREF color, int width)
    {
        m_LineColor = color;
        m_nLineWidth = width;
    }
    // Draws every segment instead of collapsing pixel columns (the reference the collapsed
    // drawing is compared with).
    void SetDrawEverySegment(bool on) { m_bDrawEverySegment = on; }
    // Ranges and collapsed columns from every sample, without settling whole spans by their
    // ends (the reference the span-wise drawing is compared with).
    void SetSampleBySample(bool on) { m_bSampleBySample = on; }

    // Clip to the plot rectangle, frame, series, clip restored.
    void Draw(QPainter& painter, const CGraphDataStore& store) const;

    // The sample drawn nearest to pos; false when nothing is drawn. distance2 is the squared
    // pixel distance.
    bool NearestPoint(const CGraphDataStore& store, QPoint pos, int& index, long long& distance2) const;

private:
    bool HasDrawRange() const
    {
        return m_DrawX.m_dMin != 0 || m_DrawX.m_dMax != 0 || m_DrawY.m_dMin != 0 || m_DrawY.m_dMax != 0;
    }
    template <class F>
    void ForEachPixel(const CGraphDataStore& store, F&& f) const;

    int m_nFirstIndex = 0, m_nLastIndex = -1;
    int m_nFirstGroup = 0, m_nLastGroup = 1;
    int m_nAxisType = kAxisDate;
    bool m_bFixedRange = false;
    double m_dFixedXMin = 0, m_dFixedXMax = 0, m_dFixedYMin = 0, m_dFixedYMax = 0;
    bool m_bRangesValid = false;
    CScale m_XRange, m_YRange;
    CScale m_DrawX, m_DrawY;
    QRect m_Rect;
    COLORREF m_LineColor = 0;
    int m_nLineWidth = 1;
    bool m_bDrawEverySegment = false;
    bool m_bSampleBySample = false;
};
