// Writes made-up QMX 12 ".asc" files: an optional header ending in "start sample number"
// and a blank line, then one line per sample: temperature, pressure (optional), date
// (ISO, so it reads the same in every locale) and time, comma-separated, CR LF line ends.
// Temperature follows a daily cycle and pressure a slow three-day swing, both with noise.
#pragma once
#include "plotter/settings/OleDate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct AscGenOptions {
    long long lines = 5000;
    int intervalSeconds = 120;
    bool pressure = true;
    bool header = true;
    OleDateParts start{1998, 1, 25, 8, 0, 0};
    std::uint64_t seed = 12;
};

// False when the start date is impossible or writing failed.
inline bool WriteAscFile(std::FILE* out, const AscGenOptions& o)
{
    double start = 0;
    if (!OleDateFromParts(o.start, &start) || o.intervalSeconds <= 0 || o.lines < 0)
        return false;
    if (o.header) {
        std::fprintf(out,
                     "* QMX 12 Temperature and Pressure Recorder\r\n"
                     "* Serial number: 12-0417   Firmware: 2.11\r\n"
                     "* Sample interval: %d s\r\n"
                     "* Fields: temperature (C),%s date, time\r\n"
                     "start sample number 1\r\n"
                     "\r\n",
                     o.intervalSeconds, o.pressure ? " pressure (mbar)," : "");
    }
    std::uint64_t rng = o.seed * 6364136223846793005ULL + 1442695040888963407ULL;
    auto noise = [&rng] {  // -0.5 .. 0.5
        rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(rng >> 11) / double(1ULL << 53) - 0.5;
    };
    char line[128];
    const double kPi = 3.14159265358979323846;
    for (long long i = 0; i < o.lines; ++i) {
        const double t = double(i) * o.intervalSeconds;  // seconds from the start
        OleDateParts d;
        if (!OleDateToParts(start + t / 86400.0, &d))
            return false;
        const double hourOfDay = o.start.hour + o.start.minute / 60.0 + t / 3600.0;
        const double temperature = 12.0 + 8.0 * std::sin(2 * kPi * (hourOfDay - 9.0) / 24.0) + 0.6 * noise();
        const double pressure = 1013.0 + 9.0 * std::sin(2 * kPi * t / (3 * 86400.0)) + 0.4 * noise();
        char* p = line;
        char* e = line + sizeof line;
        p = std::to_chars(p, e, temperature, std::chars_format::fixed, 4).ptr;
        if (o.pressure) {
            std::memcpy(p, ", ", 2);
            p = std::to_chars(p + 2, e, pressure, std::chars_format::fixed, 3).ptr;
        }
        p += std::snprintf(p, std::size_t(e - p), ", %04d-%02d-%02d, %02d:%02d:%02d\r\n", d.year, d.month, d.day,
                           d.hour, d.minute, d.second);
        if (std::fwrite(line, 1, std::size_t(p - line), out) != std::size_t(p - line))
            return false;
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
