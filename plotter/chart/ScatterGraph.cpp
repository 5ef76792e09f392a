#include "ScatterGraph.h"

#include "plotter/chart/GraphLabel.h"

#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

void QMXScatterGraph::SetDataRange(int firstIndex, int lastIndex, int firstGroup, int lastGroup)
{
    m_nFirstIndex = firstIndex < 0 ? 0 : firstIndex;
    m_nLastIndex = lastIndex;
    m_nFirstGroup = firstGroup;
    m_nLastGroup = lastGroup;
    m_bRangesValid = false;
}

void QMXScatterGraph::SetFixedX(double minimum, double maximum)
{
    m_dFixedXMin = minimum;
    m_dFixedXMax = maximum;
    m_bRangesValid = false;
}

void QMXScatterGraph::SetFixedY(double minimum, double maximum)
{
    m_dFixedYMin = minimum;
    m_dFixedYMax = maximum;
    m_bRangesValid = false;
}

void QMXScatterGraph::SetFixedRange(bool on)
{
    m_bFixedRange = on;
    m_bRangesValid = false;
}

void QMXScatterGraph::ComputeRanges(const CGraphDataStore& store)
{
    m_XRange.Clear();
    m_YRange.Clear();
    bool fixedX = false, fixedY = false;
    if (m_bFixedRange) {
        if (m_dFixedYMax > m_dFixedYMin) {
            m_YRange.Add(m_dFixedYMin);
            m_YRange.Add(m_dFixedYMax);
            fixedY = true;
        }
        if (m_dFixedXMax > m_dFixedXMin) {
            m_XRange.Add(m_dFixedXMin);
            m_XRange.Add(m_dFixedXMax);
            fixedX = true;
        }
    }
    m_bRangesValid = true;
    if (fixedX && fixedY)
        return;
    const double xlo = m_dFixedXMin, xhi = m_dFixedXMax, ylo = m_dFixedYMin, yhi = m_dFixedYMax;
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        store.ForEachPairRun(g, g + 1, m_nFirstIndex, m_nLastIndex,
                             [&](const double* xs, const double* ys, int, int n) {
                                 for (int i = 0; i < n; ++i) {
                                     const double x = xs[i], y = ys[i];
                                     if (!fixedX && (!fixedY || (y >= ylo && y <= yhi)))
                                         m_XRange.Add(x);
                                     if (!fixedY && (!fixedX || (x >= xlo && x <= xhi)))
                                         m_YRange.Add(y);
                                 }
                             });
    }
}

namespace {
constexpr double kMaxX = 32766.0;
constexpr double kMinY = -32668.0, kMaxY = 32667.0;

// value + 0.5 truncated; y clamped first (a value that is not a number goes to the top).
inline bool PixelX(double px, int& out)
{
    if (!(px >= -kMaxX && px <= kMaxX))
        return false;
    out = int(px + 0.5);
    return out >= -32766 && out <= 32766;
}
inline int PixelY(double py)
{
    if (!(py >= kMinY))
        py = kMinY;
    else if (py > kMaxY)
        py = kMaxY;
    return int(py + 0.5);
}
// The pixel column being collapsed: its first, lowest, highest and last row.
struct ColumnRun {
    int col = 0, first = 0, lo = 0, hi = 0, last = 0;
    bool open = false;
    void Emit(QPolygon& path) const;
};

Q_NEVER_INLINE void EmitRun(QPolygon& path, int col, int first, int lo, int hi, int last)
{
    for (int y : {first, lo, hi, last})
        if (path.isEmpty() || path.back() != QPoint(col, y))
            path.push_back(QPoint(col, y));
}

void ColumnRun::Emit(QPolygon& path) const { EmitRun(path, col, first, lo, hi, last); }

// One pass over n samples with the run in local variables; a point is written only when the
// column changes.
void CollapseColumns(const double* xs, const double* ys, int n, double xmin, double kx, double left, double ymin,
                     double ky, double bottom, ColumnRun& state, QPolygon& path)
{
    constexpr int kNone = INT_MIN;  // no column open (pixel columns lie within +-32766)
    int col = state.open ? state.col : kNone;
    int first = state.first, lo = state.lo, hi = state.hi, last = state.last;
    for (int i = 0; i < n; ++i) {
        const double px = (xs[i] - xmin) * kx + left;
        if (!(px >= -kMaxX && px <= kMaxX))
            continue;
        const int x = int(px + 0.5);
        const int y = PixelY(bottom - (ys[i] - ymin) * ky);
        if (x == col) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
            last = y;
            continue;
        }
        if (col != kNone)
            EmitRun(path, col, first, lo, hi, last);
        col = x;
        first = lo = hi = last = y;
    }
    state = ColumnRun{col, first, lo, hi, last, col != kNone};
}
} // namespace

template <class F>
void QMXScatterGraph::ForEachPixel(const CGraphDataStore& store, F&& f) const
{
    const double xmin = m_DrawX.m_dMin, ymin = m_DrawY.m_dMin;
    const double kx = m_DrawX.Extent() > 0 ? (m_Rect.right() - m_Rect.left()) / m_DrawX.Extent() : 0.0;
    const double ky = m_DrawY.Extent() > 0 ? (m_Rect.bottom() - m_Rect.top()) / m_DrawY.Extent() : 0.0;
    const double left = m_Rect.left(), bottom = m_Rect.bottom();
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        store.ForEachPairRun(g, g + 1, m_nFirstIndex, m_nLastIndex,
                             [&](const double* xs, const double* ys, int first, int n) {
                                 for (int i = 0; i < n; ++i) {
                                     int px;
                                     if (!PixelX((xs[i] - xmin) * kx + left, px))
                                         continue;
                                     f(g, first + i, px, PixelY(bottom - (ys[i] - ymin) * ky));
                                 }
                             });
    }
}

void QMXScatterGraph::Draw(QPainter& painter, const CGraphDataStore& store) const
{
    if (!HasDrawRange())
        return;
    painter.save();
    painter.setClipRect(m_Rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    // The right and bottom edges one pixel outside the rectangle's last column and row of
    // values: the frame is also the axis line.
    painter.drawRect(m_Rect.left(), m_Rect.top(), m_Rect.right() - m_Rect.left(), m_Rect.bottom() - m_Rect.top());

    // Segments are drawn one by one (a polyline's joins would light other pixels at the
    // corners); round caps join wide segments smoothly.
    QPen pen(ColorFromRef(m_LineColor), std::max(m_nLineWidth, 0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);

    int lastGroup = -1;
    if (m_bDrawEverySegment) {
        QVector<QLine> lines;
        QPoint prev;
        ForEachPixel(store, [&](int g, int, int px, int py) {
            const QPoint p(px, py);
            if (g == lastGroup)
                lines.push_back(QLine(prev, p));
            lastGroup = g;
            prev = p;
        });
        painter.drawLines(lines);
        painter.restore();
        return;
    }

    // Runs on one pixel column become their first, lowest, highest and last point (in that
    // order: all four lie on one column, so the order does not change the pixels).
    QPolygon path;
    path.reserve(4 * (m_Rect.width() + 8));
    QVector<QLine> segments;
    auto flush = [&] {
        if (path.size() > 1) {
            segments.resize(path.size() - 1);
            for (int i = 1; i < path.size(); ++i)
                segments[i - 1] = QLine(path[i - 1], path[i]);
            painter.drawLines(segments);
        }
        path.clear();
    };
    const double xmin = m_DrawX.m_dMin, ymin = m_DrawY.m_dMin;
    const double kx = m_DrawX.Extent() > 0 ? (m_Rect.right() - m_Rect.left()) / m_DrawX.Extent() : 0.0;
    const double ky = m_DrawY.Extent() > 0 ? (m_Rect.bottom() - m_Rect.top()) / m_DrawY.Extent() : 0.0;
    const double left = m_Rect.left(), bottom = m_Rect.bottom();
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        ColumnRun run;
        store.ForEachPairRun(g, g + 1, m_nFirstIndex, m_nLastIndex,
                             [&](const double* xs, const double* ys, int, int n) {
                                 CollapseColumns(xs, ys, n, xmin, kx, left, ymin, ky, bottom, run, path);
                             });
        if (run.open)
            run.Emit(path);
        flush();
    }
    painter.restore();
}

bool QMXScatterGraph::NearestPoint(const CGraphDataStore& store, QPoint pos, int& index, long long& distance2) const
{
    if (!HasDrawRange())
        return false;
    bool found = false;
    ForEachPixel(store, [&](int, int i, int px, int py) {
        // Only what is drawn: the drawing is clipped to the plot rectangle.
        if (!m_Rect.contains(px, py))
            return;
        const long long dx = px - pos.x(), dy = py - pos.y();
        const long long d = dx * dx + dy * dy;
        if (!found || d < distance2) {
            found = true;
            distance2 = d;
            index = i;
        }
    });
    return found;
}
