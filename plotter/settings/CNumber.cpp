#include "CNumber.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The slow path for the forms from_chars does not take (hexadecimal, out of range): the C
// library in a private C locale.
double StrtodC(const char* p, const char** end)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* e = nullptr;
    double v = strtod_l(p, &e, cLocale);
    if (end)
        *end = e;
    return v;
}
} // namespace

double ParseCDouble(const char* p, const char* last, const char** end)
{
    const char* start = p;
    if (end)
        *end = start;
    while (p < last && IsCSpace(*p))
        ++p;
    if (p >= last)
        return 0.0;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (q >= last || *q == '+' || *q == '-')
        return 0.0;
    if (q + 1 < last && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        // Rare; copy to terminate the text for the C library.
        char tmp[128];
        std::size_t len = std::min<std::size_t>(last - p, sizeof tmp - 1);
        std::memcpy(tmp, p, len);
        tmp[len] = '\0';
        const char* e = nullptr;
        double v = StrtodC(tmp, &e);
        if (end)
            *end = e == tmp ? start : p + (e - tmp);
        return e == tmp ? 0.0 : v;
    }
    {
        // Plain decimals ("23.4567") are nearly every number of a data file. When the digits
        // fit in 53 bits and the power of ten is exact, one division is correctly rounded,
        // so this gives the same double as the general path. All 19 digits may be decimals
        // (".0000000000000000001"), so the table runs to 1e19, still exact in a double.
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19};
        const char* r = q;
        std::uint64_t m = 0;
        int digits = 0, frac = 0;
        while (r < last && *r >= '0' && *r <= '9' && digits < 19)
            m = m * 10 + std::uint64_t(*r++ - '0'), ++digits;
        if (r < last && *r == '.') {
            ++r;
            while (r < last && *r >= '0' && *r <= '9' && digits < 19)
                m = m * 10 + std::uint64_t(*r++ - '0'), ++digits, ++frac;
        }
        bool more = r < last && ((*r >= '0' && *r <= '9') || *r == 'e' || *r == 'E');
        if (digits > 0 && !more && m <= (std::uint64_t(1) << 53)) {
            double v = double(m) / kPow10[frac];
            if (end)
                *end = r;
            return negative ? -v : v;
        }
    }
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(q, last, v, std::chars_format::general);
    if (ec == std::errc::invalid_argument)
        return 0.0;
    if (ec == std::errc::result_out_of_range) {
        char tmp[400];
        std::size_t len = std::min<std::size_t>(ptr - p, sizeof tmp - 1);
        std::memcpy(tmp, p, len);
        tmp[len] = '\0';
        v = StrtodC(tmp, nullptr);
        if (end)
            *end = ptr;
        return v;
    }
    if (end)
        *end = ptr;
    return negative ? -v : v;
}

double ParseCDouble(const char* p, const char** end)
{
    return ParseCDouble(p, p + std::strlen(p), end);
}

bool ParseCInteger(const char* p, std::int64_t* value)
{
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        if (v > (kMax - d) / 10)
            saturated = true;
        else if (!saturated)
            v = v * 10 + d;
    }
    if (saturated)
        *value = negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    else
        *value = negative ? -v : v;
    return true;
}
