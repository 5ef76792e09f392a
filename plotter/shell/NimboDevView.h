// The plotter's view: the plot view over the document's chart, and the first paint of the
// run, which opens the Configure Plot sheet (and the file dialog after its OK).
#pragma once
#include "plotter/view/QMXGraphView.h"

class CNimboDevDoc;

class CNimboDevView : public QMXGraphView {
    Q_OBJECT
public:
    CNimboDevView(CNimboDevDoc& doc, CNimboSettings& settings, QWidget* parent = nullptr);
    ~CNimboDevView() override;

    CNimboDevDoc& GetDocument() const { return m_doc; }

signals:
    // The first paint is over and the sheet is about to open (queued after the paint).
    void FirstDrawDone();

protected:
    void OnDraw(QPainter& painter) override;

private:
    CNimboDevDoc& m_doc;
};
