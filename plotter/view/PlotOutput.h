// Drawing the chart onto the outputs other than the screen: an image, a printer page, an
// SVG or PDF file. Every output goes through SRGraph::Draw, so all show the same plot.
#pragma once
#include "plotter/chart/Chart.h"
#include "plotter/settings/NimboSettings.h"

#include <QImage>
#include <QSize>
#include <QString>

class QPainter;
class QPrinter;

// The largest side of an exported plot, in pixels (a 10000 x 10000 image takes 400 MB).
inline constexpr int kMaxExportSide = 10000;

// The chart drawn into an opaque image of size (null for an empty size).
QImage RenderChartImage(SRGraph& chart, const QSize& size);

// Sets the print flags (print scale = horizontal dots per inch x 0.015) for the life of the
// object and puts the earlier values back after.
class CPrintFlagsScope {
public:
    CPrintFlagsScope(CNimboSettings* settings, int dpiX);
    ~CPrintFlagsScope();
    CPrintFlagsScope(const CPrintFlagsScope&) = delete;
    CPrintFlagsScope& operator=(const CPrintFlagsScope&) = delete;

private:
    CNimboSettings* m_pSettings;
    int m_bOldPrinting = 0;
    double m_OldPrintScale = 1.0;
};

// The drawing area of a printer page: its printable area, in the coordinates of a painter
// begun on the printer (origin at the printable area's top left).
QRect PrintArea(QPrinter& printer);

// Writes the chart to path as PNG, SVG or PDF (chosen by the path's extension) at size
// pixels; SVG and PDF keep the screen's 96 dots per inch so text has the screen's
// proportions. The file is written whole or not at all. On failure returns false with a
// message for the user in *error.
bool ExportChart(SRGraph& chart, const QString& path, const QSize& size, QString* error);
