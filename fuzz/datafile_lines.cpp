// Text from anywhere through the data-line parser and the date parser: data files come off
// instruments, USB sticks and editors, and the fixed X range is typed by the user.
// The first bytes choose the axes and the locale; the rest is one line (or one date text).
#include "DataFileReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

CDataFileReader& Reader(int locale)
{
    static CDataFileReader c(QLocale::c());
    static CDataFileReader us(QLocale(QLocale::English, QLocale::UnitedStates));
    static CDataFileReader de(QLocale(QLocale::German, QLocale::Germany));
    return locale == 0 ? c : locale == 1 ? us : de;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    CNimboSettings s;
    s.m_XAxisType = in.ConsumeIntegralInRange(0, 5);
    s.m_LeftYAxisType = in.ConsumeIntegralInRange(0, 3);
    s.m_RightYAxisType = in.ConsumeIntegralInRange(0, 3);
    const int autoScale = in.ConsumeBool() ? 1 : 0;
    const int locale = in.ConsumeIntegralInRange(0, 2);
    const int scanIndex = in.ConsumeIntegral<int>();
    const int pointIndex = in.ConsumeIntegralInRange(0, 20000);
    const double xMin = in.ConsumeFloatingPoint<double>();
    const double xMax = in.ConsumeFloatingPoint<double>();
    const std::string text = in.ConsumeRemainingBytesAsString();

    CDataFileReader& reader = Reader(locale);
    reader.SetReferenceTime(0);

    // The line parser works on a zero-terminated buffer of at most 1023 characters, as the
    // file reader hands it over; an embedded zero simply ends the line early.
    std::vector<char> line(text.begin(), text.end());
    if (line.size() > 1023)
        line.resize(1023);
    line.push_back('\0');
    CGraphDataStore store;
    const int got = reader.ParseDataLine(line.data(), scanIndex, pointIndex, xMax, xMin, autoScale, s, store);
    if (got != 0 && got != 1)
        std::abort();
    if (got == 1) {
        for (int g = 0; g < CGraphDataStore::kGroups; ++g) {
            if (store.GroupSize(g) > pointIndex + 1)
                std::abort();
            const double v = store.GetValue(pointIndex, g);
            if (store.GroupSize(g) == pointIndex + 1 && std::isnan(v))
                std::abort();
        }
    }
    // A line that passed the length and prompt test has every comma turned into a blank.
    if (std::strlen(line.data()) >= 8 && line[0] != 'S' && std::strchr(line.data(), ','))
        std::abort();

    // The date parser on the raw text (not cut at a zero byte), as the sheet's X range and
    // the data lines give it text of any length.
    double ole = 0;
    if (reader.DateParser().Parse(text.data(), text.data() + text.size(), &ole)) {
        if (!std::isfinite(ole))
            std::abort();
        OleDateParts parts;
        if (!OleDateToParts(ole, &parts))
            std::abort();  // an accepted date lies in the automation date's range
    }
    reader.DateParser().Parse(QString::fromUtf8(text.data(), int(text.size())), &ole);
    return 0;
}
