#include "DataFileReader.h"

#include "common/UserInterface.h"
#include "plotter/settings/CNumber.h"
#include "plotter/settings/LineFile.h"

#include <QFileInfo>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int kLineBuffer = 1024;
constexpr int kLinesPerProgress = 100;
constexpr char kHeaderEnd[] = "start sample number";
} // namespace

int ProgressPercent(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0;
    unsigned __int128 pct = (unsigned __int128)done * 100u / total;
    return pct > 100 ? 100 : int(pct);
}

CDataFileReader::CDataFileReader(const QLocale& locale)
    : m_dateParser(locale)
{
}

CDataFileReader::Result CDataFileReader::ReadDataFile(const CNimboSettings& settings, CGraphDataStore& store,
                                                      IProgressDisplay* progress)
{
    return ReadDataFile(settings.m_DataFilePath, settings, store, progress);
}

CDataFileReader::Result CDataFileReader::ReadDataFile(const QString& path, const CNimboSettings& settings,
                                                      CGraphDataStore& store, IProgressDisplay* progress)
{
    m_nPoints = 0;
    store.ClearValues();

    // The X range is worked out whether or not it is used. A bound that cannot be read
    // counts as 0, as a number that cannot be read does.
    double xMaximum = 0, xMinimum = 0;
    if (settings.m_XAxisType != X_DATE_TIME) {
        xMaximum = ParseSettingNumber(settings.m_XMaximum);
        xMinimum = ParseSettingNumber(settings.m_XMinimum);
    } else {
        if (!m_dateParser.Parse(settings.m_XMaximum, &xMaximum))
            xMaximum = 0;
        if (!m_dateParser.Parse(settings.m_XMinimum, &xMinimum))
            xMinimum = 0;
    }

    QFileInfo info(path);
    const std::uint64_t fileSize = info.exists() ? std::uint64_t(std::max<qint64>(info.size(), 0)) : 0;

    CLineFile file;
    if (!file.Open(path)) {
        store.Trim();
        AfxMessageBox(QStringLiteral("Could not Open ") + path, MB_OK);
        return OpenFailed;
    }

    if (progress) {
        progress->SetProgressText(QStringLiteral("Loading Data From File"));
        progress->ShowProgress(true);
        progress->SetProgressRange(0, 100);
        progress->SetWaitCursor(true);
    }

    char line[kLineBuffer];
    std::uint64_t bytesRead = 0;
    int linesSinceProgress = 0;
    bool firstLine = true, markerSeen = false, inData = false;
    int skipCount = 0, scanIndex = 0;
    const int scansToSkip = settings.m_ScansToSkip;
    int got;
    while ((got = ReadLine(line, sizeof line, file)) > 0) {
        bytesRead += std::uint64_t(got);
        if (++linesSinceProgress == kLinesPerProgress) {
            linesSinceProgress = 0;
            if (progress && fileSize > 0)
                progress->SetProgressPos(ProgressPercent(bytesRead, fileSize));
        }

        if (firstLine) {
            firstLine = false;
            if (line[0] != '*')
                inData = true;  // no header
        }
        if (!inData) {
            if (markerSeen)
                inData = true;  // the line after the marker is dropped too
            else if (std::strncmp(line, kHeaderEnd, sizeof kHeaderEnd - 1) == 0)
                markerSeen = true;
            continue;
        }

        if (skipCount < scansToSkip) {
            ++skipCount;
            continue;
        }
        if (ParseLine(line, file.LastLength(), scanIndex, m_nPoints, xMaximum, xMinimum, settings.m_XAutoScale, settings, store))
            ++m_nPoints;
        skipCount = 0;
        ++scanIndex;
    }
    const int readError = file.ErrorCode();
    file.Close();
    if (readError) {
        m_nPoints = 0;
        store.ClearValues();
    }
    store.Trim();
    if (progress)
        progress->ShowProgress(false);
    if (readError) {
        if (progress)
            progress->SetWaitCursor(false);
        AfxMessageBox(QStringLiteral("Could not read ") + path + QStringLiteral(": ")
                          + QString::fromLocal8Bit(std::strerror(readError)), MB_OK);
        return ReadFailed;
    }

    if (progress)
        progress->SetWaitCursor(false);
    if (m_nPoints == 0) {
        AfxMessageBox(QStringLiteral("no data was read from file"), MB_OK);
        return NoData;
    }
    return Loaded;
}

int CDataFileReader::ParseDataLine(char* line, int scanIndex, int pointIndex, double xMaximum, double xMinimum,
                                   int xAutoScale, const CNimboSettings& s, CGraphDataStore& store)
{
    return ParseLine(line, std::strlen(line), scanIndex, pointIndex, xMaximum, xMinimum, xAutoScale, s, store);
}

int CDataFileReader::ParseLine(char* line, std::size_t len, int scanIndex, int pointIndex, double xMaximum,
                               double xMinimum, int xAutoScale, const CNimboSettings& s, CGraphDataStore& store)
{
    if (len < 8 || line[0] == 'S')
        return 0;
    char* const end = line + len;

    int commas = 0;
    char* after[3] = {nullptr, nullptr, nullptr};
    auto comma = [&](char* p) {
        *p = ' ';
        if (commas < 3)
            after[commas] = p + 1;
        ++commas;
    };
    char* p = line;
#if defined(__SSE2__)
    if (len <= 64) {
        // A data line is some 40 characters: its commas come out as one 64-bit mask, and
        // the first three are taken from it without a branch per comma. The blocks past the
        // end of a short line are not read: their bits would be cleared anyway.
        const __m128i commaVector = _mm_set1_epi8(',');
        const __m128i blank = _mm_set1_epi8(' ');
        std::uint64_t mask = 0;
        char tail[64];
        const std::size_t whole = len & ~std::size_t(15);
        if (whole < len) {
            std::memcpy(tail, line + whole, len - whole);
            std::memset(tail + (len - whole), 0, 16);
        }
        for (std::size_t i = 0; i < len; i += 16) {
            char* block = i < whole ? line + i : tail;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const __m128i eq = _mm_cmpeq_epi8(v, commaVector);
            const unsigned bits = unsigned(_mm_movemask_epi8(eq));
            if (bits) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_or_si128(_mm_and_si128(eq, blank),
                                                                                _mm_andnot_si128(eq, v)));
                if (block == tail)
                    std::memcpy(line + whole, tail, len - whole);
            }
            mask |= std::uint64_t(bits) << i;
        }
        commas = __builtin_popcountll(mask);
        if (commas != 2 && commas != 3)
            return 0;
        after[0] = line + __builtin_ctzll(mask) + 1;
        mask &= mask - 1;
        after[1] = line + __builtin_ctzll(mask) + 1;
        mask &= mask - 1;
        after[2] = mask ? line + __builtin_ctzll(mask) + 1 : nullptr;
        p = end;
    }
    // Sixteen characters at a time: the commas of a line come out as one bit mask.
    const __m128i commaVector = _mm_set1_epi8(',');
    for (; end - p >= 16; p += 16) {
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), commaVector)));
        for (; mask; mask &= mask - 1)
            comma(p + __builtin_ctz(mask));
    }
#endif
    for (; p < end; ++p)
        if (*p == ',')
            comma(p);
    if (commas != 2 && commas != 3)
        return 0;

    const bool hasPressure = commas == 3;
    const double temperature = ParseCDouble(line, end);
    const double pressure = hasPressure ? ParseCDouble(after[0], end) : 0.0;
    const char* dateText = hasPressure ? after[1] : after[0];

    const int xType = s.m_XAxisType;
    const bool timeAxis = xType >= X_DATE_TIME && xType <= X_MINUTES;
    double date = 0.0;
    if (!m_dateParser.Parse(dateText, end, &date)) {
        // On a time axis such a line would be plotted at 30 December 1899 and stretch the
        // axis over a century; only the scan axis can use it.
        if (timeAxis)
            return 0;
        date = 0.0;
    }

    if (m_dReferenceTime == 0.0)
        m_dReferenceTime = date;

    // Elapsed time is taken to the millisecond first: the difference of two day counts
    // near 36000 carries rounding noise, and a fixed range of 2 to 4 minutes must include a
    // sample taken exactly 4 minutes in.
    auto elapsedMs = [&] { return std::round((date - m_dReferenceTime) * 86400000.0); };
    double x;
    switch (xType) {
    case X_DATE_TIME: x = date; break;
    case X_DAYS: x = elapsedMs() / 86400000.0; break;
    case X_HOURS: x = elapsedMs() / 3600000.0; break;
    case X_MINUTES: x = elapsedMs() / 60000.0; break;
    default: x = double(scanIndex); break;
    }
    if (!xAutoScale && (x < xMinimum || x > xMaximum))
        return 0;

    // Both axes decide before anything is stored, so a line that one axis rejects leaves
    // no value of its own behind.
    auto yValue = [&](int type, double* y) -> int {  // 1 store, 0 nothing to store, -1 reject
        if (type == Y_TEMPERATURE)
            *y = temperature;
        else if (type == Y_PRESSURE) {
            if (!hasPressure)
                return -1;
            *y = pressure;
        } else
            return 0;
        // An infinite or undefined value cannot be scaled or drawn.
        return std::isfinite(*y) ? 1 : -1;
    };
    double leftY = 0, rightY = 0;
    const int left = yValue(s.m_LeftYAxisType, &leftY);
    const int right = yValue(s.m_RightYAxisType, &rightY);
    if (left < 0 || right < 0)
        return 0;
    if (left > 0) {
        store.SetValue(pointIndex, 0, x);
        store.SetValue(pointIndex, 1, leftY);
    }
    if (right > 0) {
        store.SetValue(pointIndex, 2, x);
        store.SetValue(pointIndex, 3, rightY);
    }
    return 1;
}
