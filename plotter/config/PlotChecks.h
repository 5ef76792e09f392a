// The checks of the axis ranges after OK in the Configure Plot sheet (no widgets).
#pragma once
#include "plotter/settings/NimboSettings.h"
#include "plotter/settings/OleDate.h"

#include <QString>

inline constexpr const char* kDateDecodeMessage =
    "Maximum/Minimum values could not be decoded:\n\nPlease use one of the following formats:\n\n"
    "25 January 1998\n25 January 1998 8:30:00\n14:30:00 January 1998";
inline constexpr const char* kXRangeMessage = "X Axis Maximum value must be greater than the Minimum value";
inline constexpr const char* kLeftRangeMessage = "Left Y Axis Maximum value must be greater than the Minimum value";
inline constexpr const char* kRightRangeMessage = "Right Y Axis Maximum value must be greater than the Minimum value";

// Checks the fixed ranges in the order X, left, right; automatic axes are not checked. Returns
// -1 when all pass, else the sheet page to reopen (1 X, 2 left, 3 right) with *message set to
// the first failure.
int CheckPlotRanges(const CNimboSettings& settings, const CDateParser& dates, QString* message);
