/*
 * Compares the bounds of each fixed axis and stops at the first pair not in strict order. Date
 * bounds go through the given parser, the others through ParseSettingNumber.
 */
#include "PlotChecks.h"

int CheckPlotRanges(const CNimboSettings& s, const CDateParser& dates, QString* message)
{
    auto fail = [&](const char* text, int page) {
        if (message)
            *message = QString::fromLatin1(text);
        return page;
    };
    if (!s.m_XAutoScale) {
        if (s.m_XAxisType == X_DATE_TIME) {
            double maximum = 0, minimum = 0;
            if (!dates.Parse(s.m_XMaximum, &maximum) || !dates.Parse(s.m_XMinimum, &minimum))
                return fail(kDateDecodeMessage, 1);
            // Negative OLE dates do not sort as plain doubles (-1.75 is later than -1.25), so the
            // lines are compared.
            if (!(OleDateLine(maximum) > OleDateLine(minimum)))
                return fail(kXRangeMessage, 1);
        } else if (!(ParseSettingNumber(s.m_XMinimum) < ParseSettingNumber(s.m_XMaximum))) {
            // Negating the less-than makes equal bounds fail too, as NaN would.
            return fail(kXRangeMessage, 1);
        }
    }
    if (!s.m_LeftYAutoScale && !(ParseSettingNumber(s.m_LeftYMinimum) < ParseSettingNumber(s.m_LeftYMaximum)))
        return fail(kLeftRangeMessage, 2);
    if (!s.m_RightYAutoScale && !(ParseSettingNumber(s.m_RightYMinimum) < ParseSettingNumber(s.m_RightYMaximum)))
        return fail(kRightRangeMessage, 3);
    return -1;
}
