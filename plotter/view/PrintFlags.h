// The print hooks of the plot: the settings' print flags while a page is drawn, and the page's
// drawing area. The chart reads the flags to scale ticks and label offsets to the printer.
#pragma once
#include "plotter/settings/NimboSettings.h"

#include <QRect>

class QPrinter;

// Sets m_bPrinting = 1 and m_PrintScale = horizontal dots per inch x 0.015 for the life of
// the object and puts the earlier values back after.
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
