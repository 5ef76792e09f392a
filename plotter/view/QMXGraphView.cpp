#include "plotter/view/QMXGraphView.h"

#include <QPainter>

QMXGraphView::QMXGraphView(QWidget* parent) : QWidget(parent) {}
QMXGraphView::~QMXGraphView() = default;

void QMXGraphView::SetChart(SRGraph* chart, CNimboSettings* settings)
{
    m_pChart = chart;
    m_pSettings = settings;
    update();
}

void QMXGraphView::OnSaveAsBitmap() {}
void QMXGraphView::OnSaveAsJpeg() {}
void QMXGraphView::OnEditCopy() {}
void QMXGraphView::OnZoomOut() {}
void QMXGraphView::OnFilePrint() {}
void QMXGraphView::OnFilePrintPreview() {}
void QMXGraphView::OnFilePrintSetup() {}
void QMXGraphView::OnExportPlot() {}

void QMXGraphView::OnDraw(QPainter& painter)
{
    if (m_pChart)
        m_pChart->Draw(painter, rect());
    else
        painter.fillRect(rect(), Qt::white);
}

void QMXGraphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter);
}
