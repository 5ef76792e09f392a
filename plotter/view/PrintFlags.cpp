/*
 * Puts the settings into print mode for one drawing pass and gives the page area moved to the
 * origin; with null settings the scope neither saves nor restores anything.
 */
#include "plotter/view/PrintFlags.h"

#include <QPageLayout>
#include <QPrinter>

CPrintFlagsScope::CPrintFlagsScope(CNimboSettings* settings, int dpiX) : m_pSettings(settings)
{
    if (!m_pSettings)
        return;
    m_bOldPrinting = m_pSettings->m_bPrinting;
    m_OldPrintScale = m_pSettings->m_PrintScale;
    m_pSettings->m_bPrinting = 1;
    // At 600 dots per inch the scale is 9.0.
    m_pSettings->m_PrintScale = dpiX * 0.015;
}

CPrintFlagsScope::~CPrintFlagsScope()
{
    if (!m_pSettings)
        return;
    m_pSettings->m_bPrinting = m_bOldPrinting;
    m_pSettings->m_PrintScale = m_OldPrintScale;
}

QRect PrintArea(QPrinter& printer)
{
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRect(QPoint(0, 0), page.size());
}
