#include "CompoundDisplay.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

void QMXAxisManager::Layout(QPainter& painter, int tickLength, double labelOffset)
{
    if (m_pTicks)
        m_pTicks->SetLength(tickLength);
    if (m_pScale) {
        m_pScale->SetLabelOffset(labelOffset);
        m_pScale->SetStartPoint(m_Start);
        m_pScale->SetEndPoint(m_End);
        m_pScale->BuildLabels(painter);
    }
}

int QMXAxisManager::Extent(QPainter& painter, bool vertical) const
{
    // Box sizes are the distance between their extreme points (an empty text measures 0).
    double extent = 0;
    if (m_pScale) {
        const QRect b = m_pScale->BoundingBox();
        extent += b.isValid() ? (vertical ? b.width() : b.height()) - 1 : 0;
    }
    if (m_pTicks)
        extent += m_pTicks->Length();
    if (m_pTitle) {
        const QRect b = m_pTitle->BoundingRect(painter.device());
        extent += int(1.25 * ((vertical ? b.width() : b.height()) - 1));
    }
    return int(extent);
}

void QMXAxisManager::Draw(QPainter& painter, const CGraphDataStore& store, bool verticalAxis) const
{
    if (m_pScale)
        m_pScale->Draw(painter);
    const QVector<QPoint> none;
    const QVector<QPoint>& positions = m_pScale ? m_pScale->LabelPositions() : none;
    if (m_pTicks)
        m_pTicks->Draw(painter, positions, m_Start, m_End);
    if (m_pGrid)
        m_pGrid->Draw(painter, positions, !verticalAxis);
    if (m_pDisplay)
        m_pDisplay->Draw(painter, store);
    if (m_pTitle)
        m_pTitle->Draw(painter);
}

void QMXCompoundDisplay::LayAxisLines()
{
    const QPoint lb(m_Plot.left(), m_Plot.bottom()), rb(m_Plot.right(), m_Plot.bottom());
    const QPoint lt(m_Plot.left(), m_Plot.top()), rt(m_Plot.right(), m_Plot.top());
    m_managers[AXIS_BOTTOM].SetAxisLine(lb, rb);
    m_managers[AXIS_LEFT].SetAxisLine(lb, lt);
    m_managers[AXIS_TOP].SetAxisLine(lt, rt);
    m_managers[AXIS_RIGHT].SetAxisLine(rb, rt);
}

void QMXCompoundDisplay::CoupleRanges(const CGraphDataStore& store)
{
    QMXScale* bottom = m_managers[AXIS_BOTTOM].Scale();
    for (int m : {AXIS_LEFT, AXIS_RIGHT}) {
        QMXScatterGraph* d = m_managers[m].Display();
        if (!d)
            continue;
        if (!d->RangesValid())
            d->ComputeRanges(store);
        QMXScale* own = m_managers[m].Scale();
        if (own) {
            own->SetMinimum(d->YRange().m_dMin);
            own->SetMaximum(d->YRange().m_dMax);
        }
        const bool xFromThis = (m == AXIS_LEFT) == (m_nXSource == 1);
        if (xFromThis && bottom) {
            bottom->SetMinimum(d->XRange().m_dMin);
            bottom->SetMaximum(d->XRange().m_dMax);
        }
    }
    // The displays take the scales' ranges back as their drawing ranges; the display that
    // does not feed the bottom scale keeps its own X range.
    for (int m : {AXIS_LEFT, AXIS_RIGHT}) {
        QMXScatterGraph* d = m_managers[m].Display();
        if (!d)
            continue;
        CScale x = d->XRange(), y = d->YRange();
        const bool xFromThis = (m == AXIS_LEFT) == (m_nXSource == 1);
        if (xFromThis && bottom) {
            x.m_dMin = bottom->Minimum();
            x.m_dMax = bottom->Maximum();
        }
        if (QMXScale* own = m_managers[m].Scale()) {
            y.m_dMin = own->Minimum();
            y.m_dMax = own->Maximum();
        }
        d->SetDrawRanges(x, y);
    }
}

void QMXCompoundDisplay::Draw(QPainter& painter, const QRect& area, const CGraphDataStore& store, int tickLength,
                              double labelOffset, SRChartLayout* layout)
{
    painter.fillRect(area, ColorFromRef(m_InteriorColor));

    const int hm = int(m_dHMargin * area.width() * 0.01), vm = int(m_dVMargin * area.height() * 0.01);
    const int il = area.left() + hm, ir = area.left() + area.width() - hm;
    const int it = area.top() + vm, ib = area.top() + area.height() - vm;
    m_Plot = QRect(QPoint(il, it), QPoint(ir, ib));

    SRGraphLabel* titles[4];
    for (int m = 0; m < 4; ++m)
        titles[m] = m_managers[m].Title();
    // Titles against the interior's edges, their boxes inside it.
    auto placeTitles = [&] {
        const int hmid = (m_Plot.left() + m_Plot.right()) / 2, vmid = (m_Plot.top() + m_Plot.bottom()) / 2;
        if (titles[AXIS_LEFT]) {
            titles[AXIS_LEFT]->SetPosition(QPoint(il, vmid));
            titles[AXIS_LEFT]->SetAngle(90);
            titles[AXIS_LEFT]->SetAnchor(ANCHOR_TOP_MIDDLE);
        }
        if (titles[AXIS_RIGHT]) {
            titles[AXIS_RIGHT]->SetPosition(QPoint(ir, vmid));
            titles[AXIS_RIGHT]->SetAngle(270);
            titles[AXIS_RIGHT]->SetAnchor(ANCHOR_TOP_MIDDLE);
        }
        if (titles[AXIS_BOTTOM]) {
            titles[AXIS_BOTTOM]->SetPosition(QPoint(hmid, ib));
            titles[AXIS_BOTTOM]->SetAngle(0);
            titles[AXIS_BOTTOM]->SetAnchor(ANCHOR_BOTTOM_MIDDLE);
        }
        if (titles[AXIS_TOP]) {
            titles[AXIS_TOP]->SetPosition(QPoint(hmid, it));
            titles[AXIS_TOP]->SetAngle(0);
            titles[AXIS_TOP]->SetAnchor(ANCHOR_TOP_MIDDLE);
        }
    };

    // Pass 1: measure. The scales get their ranges first, so that the labels measured are
    // the labels drawn (a scale left at 0..0 would measure as a single "0 ").
    CoupleRanges(store);
    LayAxisLines();
    placeTitles();
    for (int m = 0; m < 4; ++m)
        m_managers[m].Layout(painter, tickLength, labelOffset);

    int left = m_Plot.left() + m_managers[AXIS_LEFT].Extent(painter, true);
    int right = m_Plot.right() - m_managers[AXIS_RIGHT].Extent(painter, true);
    int bottom = m_Plot.bottom() - m_managers[AXIS_BOTTOM].Extent(painter, false);
    int top = m_Plot.top() + m_managers[AXIS_TOP].Extent(painter, false);
    // Turned labels of the bottom axis reach sideways past its ends: the plot moves in far
    // enough that the first and the last stay inside the picture.
    if (const QMXScale* scale = m_managers[AXIS_BOTTOM].Scale()) {
        const QRect b = scale->BoundingBox();
        if (b.isValid()) {
            left = std::max(left, area.left() + (m_Plot.left() - b.left()));
            right = std::min(right, area.right() - (b.right() - m_Plot.right()));
        }
    }
    // Likewise the labels of the Y axes stand centred on the axis ends: in a large font the
    // top and bottom ones reach past the vertical margins.
    for (int m : {AXIS_LEFT, AXIS_RIGHT}) {
        if (const QMXScale* scale = m_managers[m].Scale()) {
            const QRect b = scale->BoundingBox();
            if (b.isValid()) {
                top = std::max(top, area.top() + (m_Plot.top() - b.top()));
                bottom = std::min(bottom, area.bottom() - (b.bottom() - m_Plot.bottom()));
            }
        }
    }
    if (right < left)
        left = right = (left + right) / 2;
    if (bottom < top)
        top = bottom = (top + bottom) / 2;
    m_Plot = QRect(QPoint(left, top), QPoint(right, bottom));

    // Pass 2: lay out on the new plot rectangle.
    auto layOut = [&] {
        LayAxisLines();
        placeTitles();
        for (int m = 0; m < 4; ++m) {
            if (QMXScatterGraph* d = m_managers[m].Display())
                d->SetRect(m_Plot);
            if (SRGGridLines* g = m_managers[m].GridLines())
                g->SetArea(m_Plot);
        }
        CoupleRanges(store);
        for (int m = 0; m < 4; ++m)
            m_managers[m].Layout(painter, tickLength, labelOffset);
    };
    layOut();
    // The labels on the new rectangle may differ from the measured ones (another step, another
    // first label): whatever still reaches past the picture moves the plot in by as much, a
    // few times at most.
    for (int round = 0; round < 3; ++round) {
        int dl = 0, dr = 0, dt = 0, db = 0;
        for (int m = 0; m < 4; ++m) {
            const QMXScale* scale = m_managers[m].Scale();
            const QRect b = scale ? scale->BoundingBox() : QRect();
            if (!b.isValid())
                continue;
            dl = std::max(dl, area.left() - b.left());
            dr = std::max(dr, b.right() - area.right());
            dt = std::max(dt, area.top() - b.top());
            db = std::max(db, b.bottom() - area.bottom());
        }
        const QRect inner = m_Plot.adjusted(dl, dt, -dr, -db);
        if ((dl | dr | dt | db) == 0 || inner.width() <= 0 || inner.height() <= 0)
            break;
        m_Plot = inner;
        layOut();
    }
    // Pass 3: draw.
    for (int m = 0; m < 4; ++m)
        m_managers[m].Draw(painter, store, m == AXIS_LEFT || m == AXIS_RIGHT);

    if (layout) {
        layout->plot = m_Plot;
        layout->hasChart = true;
        layout->title = titles[AXIS_TOP] ? titles[AXIS_TOP]->Text() : QString();
        SRChartLayout::Axis* axes[4] = {&layout->bottom, nullptr, &layout->left, &layout->right};
        for (int m : {AXIS_BOTTOM, AXIS_LEFT, AXIS_RIGHT}) {
            SRChartLayout::Axis& a = *axes[m];
            const QMXAxisManager& mgr = m_managers[m];
            a = SRChartLayout::Axis{};
            a.drawn = mgr.Scale() != nullptr;
            if (!a.drawn)
                continue;
            a.title = mgr.Title() ? mgr.Title()->Text() : QString();
            a.tickLength = mgr.TickMarks() ? mgr.TickMarks()->Length() : 0;
            for (const SRGraphLabel& l : mgr.Scale()->Labels())
                a.labels.push_back({l.Text(), l.Position(), l.Polygon(painter.device())});
        }
    }
}
