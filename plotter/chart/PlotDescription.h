// What a screen reader says of the plot: a name, and a description of what is plotted against
// what, the X range shown and, for each series, its lowest and highest value and how many
// samples lie in that range; and the text of the data tip at a sample. Composed from the
// chart's data and settings, with no widget, so the view only hands the texts on.
#pragma once
#include "plotter/chart/Chart.h"
#include "plotter/settings/NimboSettings.h"

#include <QString>

struct SRPlotDescription {
    QString name;         // "Plot: QMX 12 Data"
    QString description;  // "Temperature and Pressure against Time, shown from ... . Temperature 3.7 to 19.7 over ..."
};

// settings: those the view was given; the chart's own (a plot opened from an archive) win.
// The X range shown is the fixed range a zoom or the settings gave, else the range the last
// drawing used, else that of the data.
SRPlotDescription DescribePlot(const SRGraph& chart, const CNimboSettings& settings);

// The data tip of sample index nearest on display: the X value, then every series' value at
// that sample, the nearest display's first, one a line ("Time: 1/25/98 08:00:00").
QString PlotDataTipText(const SRGraph& chart, const CNimboSettings& settings, int display, int index);
