#include "ScatterGraph.h"

#include "plotter/chart/GraphLabel.h"

#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <algorithm>
#include <climits>
#include <limits>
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

namespace {
using Span = CGraphDataStore::ValueSpan;
constexpr int kSpanShift = CGraphDataStore::kSpanShift, kSpanSize = CGraphDataStore::kSpanSize;

bool Finite(const Span& s) { return s.lo == s.lo; }

// The samples first..last of a group pair in index order: whole(k, xs, ys) for each whole
// span k, part(xs, ys, firstIndex, n) for the samples around them.
template <class Whole, class Part>
void ForEachSpanRun(const CGraphDataStore& store, int gx, int gy, int first, int last, Whole&& whole, Part&& part)
{
    store.ForEachPairRun(gx, gy, first, last, [&](const double* xs, const double* ys, int i0, int n) {
        const int head = std::min(n, -i0 & (kSpanSize - 1));
        if (head > 0)
            part(xs, ys, i0, head);
        int i = head;
        for (; i + kSpanSize <= n; i += kSpanSize)
            whole((i0 + i) >> kSpanShift, xs + i, ys + i);
        if (i < n)
            part(xs + i, ys + i, i0 + i, n - i);
    });
}
} // namespace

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
    auto part = [&](const double* xs, const double* ys, int, int n) {
        for (int i = 0; i < n; ++i) {
            const double x = xs[i], y = ys[i];
            if (!fixedX && (!fixedY || (y >= ylo && y <= yhi)))
                m_XRange.Add(x);
            if (!fixedY && (!fixedX || (x >= xlo && x <= xhi)))
                m_YRange.Add(y);
        }
    };
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        if (m_bDrawEverySegment || m_bSampleBySample) {
            store.ForEachPairRun(g, g + 1, m_nFirstIndex, m_nLastIndex,
                                 [&](const double* xs, const double* ys, int first, int n) { part(xs, ys, first, n); });
            continue;
        }
        // A span's lowest and highest value, added in that order, leave a range as its values
        // added one by one would; a span that the other axis's fixed range takes whole or not
        // at all is settled by its ends.
        const Span* sx = store.Spans(g);
        const Span* sy = store.Spans(g + 1);
        auto inside = [](const Span& s, double lo, double hi) { return s.lo >= lo && s.hi <= hi; };
        auto outside = [](const Span& s, double lo, double hi) { return s.hi < lo || s.lo > hi; };
        auto whole = [&](int k, const double* xs, const double* ys) {
            const Span& x = sx[k];
            const Span& y = sy[k];
            if (!Finite(x) || !Finite(y)) {
                part(xs, ys, 0, kSpanSize);
                return;
            }
            if (!fixedX && !fixedY) {
                m_XRange.Add(x.lo);
                m_XRange.Add(x.hi);
                m_YRange.Add(y.lo);
                m_YRange.Add(y.hi);
            } else if (fixedY && inside(y, ylo, yhi)) {
                m_XRange.Add(x.lo);
                m_XRange.Add(x.hi);
            } else if (fixedX && inside(x, xlo, xhi)) {
                m_YRange.Add(y.lo);
                m_YRange.Add(y.hi);
            } else if (!(fixedY ? outside(y, ylo, yhi) : outside(x, xlo, xhi))) {
                part(xs, ys, 0, kSpanSize);
            }
        };
        ForEachSpanRun(store, g, g + 1, m_nFirstIndex, m_nLastIndex, whole, part);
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
Q_NEVER_INLINE void EmitRun(QPolygon& path, int col, int first, int lo, int hi, int last)
{
    for (int y : {first, lo, hi, last})
        if (path.isEmpty() || path.back() != QPoint(col, y))
            path.push_back(QPoint(col, y));
}

// The series drawing's mapping from values to pixels, and what the ends of a span tell of
// the pixels of its samples (the mapping never reverses order: a factor that is negative or
// not a finite number turns that off).
struct PixelMapping {
    PixelMapping(const CScale& drawX, const CScale& drawY, const QRect& rect)
    {
        xmin = drawX.m_dMin;
        ymin = drawY.m_dMin;
        kx = drawX.Extent() > 0 ? (rect.right() - rect.left()) / drawX.Extent() : 0.0;
        ky = drawY.Extent() > 0 ? (rect.bottom() - rect.top()) / drawY.Extent() : 0.0;
        left = rect.left();
        bottom = rect.bottom();
        spansX = kx >= 0 && kx <= std::numeric_limits<double>::max();
        spansY = ky >= 0 && ky <= std::numeric_limits<double>::max();
    }
    double PX(double x) const { return (x - xmin) * kx + left; }
    double PY(double y) const { return bottom - (y - ymin) * ky; }

    enum Cover { kNone, kSome, kAll };
    // kNone: not one of the span's samples lies within the coordinate range (none is drawn);
    // kAll: every one does, on the columns lo..hi; kSome: mixed, or the ends cannot tell.
    Cover Columns(const Span& s, int& lo, int& hi) const
    {
        double dLo, dHi;
        if (!spansX || !Offsets(s, xmin, dLo, dHi))
            return kSome;
        const double pxLo = dLo * kx + left, pxHi = dHi * kx + left;
        if (pxHi < -kMaxX || pxLo > kMaxX)
            return kNone;
        if (!(pxLo >= -kMaxX && pxHi <= kMaxX))
            return kSome;
        lo = int(pxLo + 0.5);
        hi = int(pxHi + 0.5);
        return kAll;
    }
    // The span's samples lie on the rows lo..hi (the highest value is the lowest row); false
    // when the ends cannot tell.
    bool Rows(const Span& s, int& lo, int& hi) const
    {
        double dLo, dHi;
        if (!spansY || !Offsets(s, ymin, dLo, dHi))
            return false;
        lo = PixelY(bottom - dHi * ky);
        hi = PixelY(bottom - dLo * ky);
        return true;
    }

    double xmin, ymin, kx, ky, left, bottom;
    bool spansX, spansY;

private:
    // The offsets of a span's ends from the range's start, when both are finite numbers (then
    // no value between them maps to something that is not a number).
    static bool Offsets(const Span& s, double start, double& lo, double& hi)
    {
        if (!Finite(s))
            return false;
        lo = s.lo - start;
        hi = s.hi - start;
        return std::fabs(lo) <= std::numeric_limits<double>::max() && std::fabs(hi) <= std::numeric_limits<double>::max();
    }
};

// Collapses the pixel columns of one series into path: each run of consecutive points on one
// column becomes its first, lowest, highest and last point.
//
// Whole spans of samples are settled by their ends where they can be (the mappings from
// values to pixels never reverse order, so the ends of a span's values bound its pixels):
//  - a span whose X values fall on one pixel column adds that column's run at once, its
//    lowest and highest rows from the span's Y ends;
//  - a span wholly left or right of the plot by more than the pen reaches: consecutive such
//    spans on one side draw nothing inside the clip between their first and last point, so
//    those two points stand for them (the segments into and out of the plot stay as they are);
//  - a span wholly beyond the coordinate range is left out, as its samples would be.
// Anything else goes sample by sample.
class ColumnCollapser {
public:
    ColumnCollapser(const PixelMapping& map, const QRect& rect, int margin, QPolygon& path)
        : m_map(map), m_path(path)
    {
        m_outLeft = margin < 0 ? INT_MIN : rect.left() - margin;
        m_outRight = margin < 0 ? INT_MAX : rect.right() + margin;
    }

    // Sample by sample; a point is written only when the column changes.
    void Samples(const double* xs, const double* ys, int n)
    {
        FlushOutside();
        int col = m_col, first = m_first, lo = m_lo, hi = m_hi, last = m_last;
        for (int i = 0; i < n; ++i) {
            const double px = PX(xs[i]);
            if (!(px >= -kMaxX && px <= kMaxX))
                continue;
            const int x = int(px + 0.5);
            const int y = PixelY(PY(ys[i]));
            if (x == col) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
                last = y;
                continue;
            }
            if (col != kNone)
                EmitRun(m_path, col, first, lo, hi, last);
            col = x;
            first = lo = hi = last = y;
        }
        m_col = col, m_first = first, m_lo = lo, m_hi = hi, m_last = last;
    }

    // The kSpanSize samples at xs, ys, whose value ranges are sx and sy.
    void Whole(const Span& sx, const Span& sy, const double* xs, const double* ys)
    {
        int cLo = 0, cHi = 0;
        const PixelMapping::Cover cover = m_map.Columns(sx, cLo, cHi);
        if (cover == PixelMapping::kNone)
            return;  // not one of them is drawn
        if (cover == PixelMapping::kSome) {
            Samples(xs, ys, kSpanSize);
            return;
        }
        const int side = cHi < m_outLeft ? -1 : cLo > m_outRight ? 1 : 0;
        if (side != 0) {
            if (side != m_outSide) {
                FlushOutside();
                Point(int(PX(xs[0]) + 0.5), PixelY(PY(ys[0])));
                m_outSide = side;
            }
            m_outX = int(PX(xs[kSpanSize - 1]) + 0.5);
            m_outY = PixelY(PY(ys[kSpanSize - 1]));
            return;
        }
        int lo = 0, hi = 0;
        if (cLo != cHi || !m_map.Rows(sy, lo, hi)) {
            Samples(xs, ys, kSpanSize);
            return;
        }
        FlushOutside();
        const int first = PixelY(PY(ys[0])), last = PixelY(PY(ys[kSpanSize - 1]));
        if (cLo == m_col) {
            m_lo = std::min(m_lo, lo);
            m_hi = std::max(m_hi, hi);
            m_last = last;
            return;
        }
        if (m_col != kNone)
            EmitRun(m_path, m_col, m_first, m_lo, m_hi, m_last);
        m_col = cLo;
        m_first = first, m_lo = lo, m_hi = hi, m_last = last;
    }

    // Writes the open column; the next series starts afresh.
    void Finish()
    {
        FlushOutside();
        if (m_col != kNone)
            EmitRun(m_path, m_col, m_first, m_lo, m_hi, m_last);
        m_col = kNone;
    }

private:
    static constexpr int kNone = INT_MIN;  // no column open (pixel columns lie within +-32766)

    double PX(double x) const { return m_map.PX(x); }
    double PY(double y) const { return m_map.PY(y); }
    void Point(int x, int y)
    {
        if (x == m_col) {
            m_lo = std::min(m_lo, y);
            m_hi = std::max(m_hi, y);
            m_last = y;
            return;
        }
        if (m_col != kNone)
            EmitRun(m_path, m_col, m_first, m_lo, m_hi, m_last);
        m_col = x;
        m_first = m_lo = m_hi = m_last = y;
    }
    void FlushOutside()
    {
        if (m_outSide != 0) {
            Point(m_outX, m_outY);
            m_outSide = 0;
        }
    }

    const PixelMapping& m_map;
    QPolygon& m_path;
    int m_outLeft, m_outRight;
    int m_col = kNone, m_first = 0, m_lo = 0, m_hi = 0, m_last = 0;
    int m_outSide = 0, m_outX = 0, m_outY = 0;  // the last point of the spans outside the plot
};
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

namespace {
// How many columns (in the painter's coordinates) beyond the clip rectangle a segment may lie
// and still light nothing inside it: the pen's half width and a device pixel or two to spare.
// -1 when the painter turns or shears (then nothing is left out).
int OutsideMargin(const QPainter& painter, int penWidth)
{
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return -1;
    const double scale = std::min(std::fabs(t.m11()), std::fabs(t.m22()));
    if (!(scale > 1e-3))
        return -1;
    return int(std::ceil(penWidth / 2.0 + 3.0 / scale)) + 2;
}
} // namespace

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
    const int margin = OutsideMargin(painter, m_nLineWidth);
    const PixelMapping map(m_DrawX, m_DrawY, m_Rect);
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        ColumnCollapser columns(map, m_Rect, margin, path);
        if (m_bSampleBySample) {
            store.ForEachPairRun(g, g + 1, m_nFirstIndex, m_nLastIndex,
                                 [&](const double* xs, const double* ys, int, int n) { columns.Samples(xs, ys, n); });
            columns.Finish();
            flush();
            continue;
        }
        const Span* sx = store.Spans(g);
        const Span* sy = store.Spans(g + 1);
        ForEachSpanRun(
            store, g, g + 1, m_nFirstIndex, m_nLastIndex,
            [&](int k, const double* xs, const double* ys) { columns.Whole(sx[k], sy[k], xs, ys); },
            [&](const double* xs, const double* ys, int, int n) { columns.Samples(xs, ys, n); });
        columns.Finish();
        flush();
    }
    painter.restore();
}

bool QMXScatterGraph::NearestPoint(const CGraphDataStore& store, QPoint pos, int& index, long long& distance2) const
{
    if (!HasDrawRange())
        return false;
    bool found = false;
    auto visit = [&](int i, int px, int py) {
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
    };
    if (m_bDrawEverySegment || m_bSampleBySample) {
        ForEachPixel(store, [&](int, int i, int px, int py) { visit(i, px, py); });
        return found;
    }

    // Two passes: the first sample of every span gives a distance the nearest sample cannot
    // exceed; the second visits only the spans whose pixels may come that close. A span left
    // out holds nothing nearer than a sample visited, so the first of the nearest is found
    // as a visit of every sample would find it.
    const PixelMapping map(m_DrawX, m_DrawY, m_Rect);
    auto samples = [&](const double* xs, const double* ys, int first, int n) {
        for (int i = 0; i < n; ++i) {
            const double px = map.PX(xs[i]);
            if (px >= -kMaxX && px <= kMaxX)
                visit(first + i, int(px + 0.5), PixelY(map.PY(ys[i])));
        }
    };
    constexpr long long kNoneInside = LLONG_MAX, kUnknown = -1;
    // The least squared distance a sample of the span inside the plot can have.
    auto nearest = [&](const Span& sx, const Span& sy) -> long long {
        int cLo = 0, cHi = 0, rLo = 0, rHi = 0;
        const PixelMapping::Cover cover = map.Columns(sx, cLo, cHi);
        if (cover == PixelMapping::kNone)
            return kNoneInside;
        if (cover == PixelMapping::kSome)
            return kUnknown;
        cLo = std::max(cLo, m_Rect.left());
        cHi = std::min(cHi, m_Rect.right());
        if (cLo > cHi)
            return kNoneInside;
        const long long dx = pos.x() < cLo ? cLo - pos.x() : pos.x() > cHi ? pos.x() - cHi : 0;
        long long dy = 0;
        if (map.Rows(sy, rLo, rHi)) {
            rLo = std::max(rLo, m_Rect.top());
            rHi = std::min(rHi, m_Rect.bottom());
            if (rLo > rHi)
                return kNoneInside;
            dy = pos.y() < rLo ? rLo - pos.y() : pos.y() > rHi ? pos.y() - rHi : 0;
        }
        return dx * dx + dy * dy;
    };
    long long bound = LLONG_MAX;
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        const Span* sx = store.Spans(g);
        const Span* sy = store.Spans(g + 1);
        ForEachSpanRun(
            store, g, g + 1, m_nFirstIndex, m_nLastIndex,
            [&](int k, const double* xs, const double* ys) {
                if (nearest(sx[k], sy[k]) == kNoneInside)
                    return;
                const double px = map.PX(xs[0]);
                if (!(px >= -kMaxX && px <= kMaxX))
                    return;
                const int x = int(px + 0.5), y = PixelY(map.PY(ys[0]));
                if (m_Rect.contains(x, y)) {
                    const long long dx = x - pos.x(), dy = y - pos.y();
                    bound = std::min(bound, dx * dx + dy * dy);
                }
            },
            [](const double*, const double*, int, int) {});
    }
    for (int g = m_nFirstGroup; g + 1 <= m_nLastGroup; g += 2) {
        const Span* sx = store.Spans(g);
        const Span* sy = store.Spans(g + 1);
        ForEachSpanRun(
            store, g, g + 1, m_nFirstIndex, m_nLastIndex,
            [&](int k, const double* xs, const double* ys) {
                const long long least = nearest(sx[k], sy[k]);
                if (least != kNoneInside && least <= bound)
                    samples(xs, ys, k << kSpanShift, kSpanSize);
            },
            samples);
    }
    return found;
}
