// The plot view between the chart renderer and the application's view: it draws the chart and
// owns what the user does with the plot (save as image, copy, zoom, data tips, printing).
#pragma once
#include "plotter/chart/Chart.h"
#include "plotter/settings/NimboSettings.h"

#include <QWidget>

class QPainter;

class QMXGraphView : public QWidget {
    Q_OBJECT
public:
    explicit QMXGraphView(QWidget* parent = nullptr);
    ~QMXGraphView() override;

    // The chart drawn and the settings whose print flags printing sets; both outlive the view.
    void SetChart(SRGraph* chart, CNimboSettings* settings);
    SRGraph* Chart() const { return m_pChart; }
    CNimboSettings* Settings() const { return m_pSettings; }

public slots:
    void OnSaveAsBitmap();
    void OnSaveAsJpeg();
    void OnEditCopy();
    void OnZoomOut();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnExportPlot();

protected:
    // Draws the view's content; the application's view adds its first-paint steps around it.
    virtual void OnDraw(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;

    SRGraph* m_pChart = nullptr;
    CNimboSettings* m_pSettings = nullptr;
};
