// The document's chart: the data store the reader fills and the compound display composed
// from the plot settings, drawn onto any QPainter (view, image, clipboard, printer, SVG, PDF).
//
// Loading a file is: Compose (empties the chart, builds the display from the settings, not
// yet attached), the reader fills Store(), StyleAndAttach (series styles, display attached).
#pragma once
#include "plotter/chart/GraphDataStore.h"
#include "plotter/settings/NimboSettings.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <memory>

class QPainter;

struct SRDataRange {
    double low = 0.0;
    double high = 0.0;
};

// One data display (the series of one Y axis) as the view's zoom sees it: what a zoom step
// saves and restores.
struct SRDisplayState {
    int firstIndex = 0;
    int lastIndex = -1;  // -1: to the last value
    int firstGroup = 0;
    int lastGroup = 1;
    SRDataRange fixedX, fixedY;  // fixed ranges, used while fixedRange is set
    bool fixedRange = false;
    SRDataRange drawX, drawY;    // the ranges the last drawing used
};

// What the last Draw put where, in the painter's device coordinates.
struct SRChartLayout {
    struct Label {
        QString text;
        QPoint point;  // the label point
    };
    struct Axis {
        bool drawn = false;
        QString title;
        QVector<Label> labels;  // scale labels in label order
        int tickLength = 0;
    };
    QSize size;
    QRect plot;  // plot rectangle of the drawing pass
    bool hasChart = false;
    QString title;
    Axis bottom, left, right;
};

class SRGraph {
public:
    SRGraph();
    ~SRGraph();
    SRGraph(const SRGraph&) = delete;
    SRGraph& operator=(const SRGraph&) = delete;

    CGraphDataStore& Store() { return m_store; }
    const CGraphDataStore& Store() const { return m_store; }

    // The white empty chart of a new document: no components, no values.
    void NewDocument();
    // Empties the chart and builds a new compound display from settings, which must outlive
    // the chart (the drawing reads them, as the print flags change between jobs).
    void Compose(const CNimboSettings& settings);
    // The settings the chart was composed from (null before the first Compose).
    const CNimboSettings* Settings() const;
    // Where Draw finds m_bPrinting and m_PrintScale when they are not kept with the settings
    // the chart was composed from (a plot opened from an archive has settings of its own).
    void SetPrintFlags(const CNimboSettings* flags);
    // Gives the two series their line styles and attaches the composed display.
    void StyleAndAttach();
    // True when a display is attached (something besides the white area is drawn).
    bool HasDisplay() const;

    // Draws the chart into area (device coordinates of painter); m_bPrinting and
    // m_PrintScale of the print flags (else of the settings) choose the print scale.
    void Draw(QPainter& painter, const QRect& area);
    const SRChartLayout& LastLayout() const;

    // The data displays of the attached chart, left series first. Rect, state and the
    // nearest point refer to the last Draw.
    int DisplayCount() const;
    QRect DisplayRect(int display) const;
    SRDisplayState DisplayState(int display) const;
    void SetDisplayState(int display, const SRDisplayState& state);
    // The drawn point nearest to pos (device coordinates of the last Draw), for data tips:
    // its display and value index; false when nothing is drawn.
    bool NearestPoint(const QPoint& pos, int& display, int& index) const;

private:
    struct Impl;
    CGraphDataStore m_store;
    std::unique_ptr<Impl> m_impl;
};
