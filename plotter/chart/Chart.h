// The document's chart: the data store the reader fills and the compound display composed
// from the plot settings, drawn onto any QPainter (view, image, clipboard, printer, SVG, PDF).
//
// Loading a file is: Compose (empties the chart, builds the display from the settings, not
// yet attached), the reader fills Store(), StyleAndAttach (series styles, display attached).
#pragma once
#include "plotter/chart/GraphDataStore.h"
#include "plotter/settings/NimboSettings.h"

#include <QRect>
#include <memory>

class QPainter;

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
    // Gives the two series their line styles and attaches the composed display.
    void StyleAndAttach();
    // True when a display is attached (something besides the white area is drawn).
    bool HasDisplay() const;

    // Draws the chart into area (device coordinates of painter); the settings' m_bPrinting
    // and m_PrintScale choose the print scale.
    void Draw(QPainter& painter, const QRect& area);

private:
    struct Impl;
    CGraphDataStore m_store;
    std::unique_ptr<Impl> m_impl;
};
