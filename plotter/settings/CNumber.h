// Numbers in the plotter's files, read as the C library reads them in the C locale whatever
// the user's locale is: "%lf"/atof for floating point, atoi/strtoul for integers.
#pragma once
#include <cstdint>

// The floating-point number at p after leading white space, up to last (exclusive). *end
// (when given) is set after the number, or to p when there is none; the result is then 0.
double ParseCDouble(const char* p, const char* last, const char** end = nullptr);
// Same on a zero-terminated text.
double ParseCDouble(const char* p, const char** end = nullptr);

// A decimal integer after leading blanks, optional sign; saturates at the limits of
// std::int64_t. False (value untouched) when no digit follows.
bool ParseCInteger(const char* p, std::int64_t* value);
