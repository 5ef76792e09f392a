#include "NimboDevView.h"

#include "NimboDevDoc.h"
#include "common/Trace.h"

#include <QApplication>
#include <QMetaObject>

CNimboDevView::CNimboDevView(CNimboDevDoc& doc, CNimboSettings& settings, QWidget* parent)
    : QMXGraphView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("CNimboDevView"));
    SetChart(&doc.chart, &settings);
}

CNimboDevView::~CNimboDevView() = default;

void CNimboDevView::OnDraw(QPainter& painter)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QMXGraphView::OnDraw(painter);
    QApplication::restoreOverrideCursor();

    CNimboSettings* s = Settings();
    if (s && s->m_bFirstDraw) {
        s->m_bFirstDraw = 0;
        // Once per run, after the empty plot is on the screen: the sheet, then the file
        // dialog after its OK. Not from inside the paint: the sheet runs its own loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit FirstDrawDone();
                m_doc.ConfigurePlot(0, TRUE);
            },
            Qt::QueuedConnection);
    }
}
