#include "DataFileReader.h"

#include "common/UserInterface.h"
#include "plotter/settings/CNumber.h"
#include "plotter/settings/LineFile.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int kLineBuffer = 1024;
bool IsPlottedType(int type) { return type == Y_TEMPERATURE || type == Y_PRESSURE; }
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
    return ReadDataFile(path, settings, store, progress, LoadControl{});
}

struct CDataFileReader::LoadState {
    const CNimboSettings* settings = nullptr;
    double xMaximum = 0, xMinimum = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t bytesRead = 0;  // offset of the next line
    int skipCount = 0, scanIndex = 0;
    RefusalTally refusals;
};

QString CDataFileReader::RefusalText(int why)
{
    switch (why) {
    case kShortLine: return QStringLiteral("The lines are shorter than 8 characters or begin with \"S\".");
    case kCommaCount: return QStringLiteral("The lines do not have 3 or 4 values separated by commas.");
    case kNoDate:
        return QStringLiteral("The dates of the lines cannot be read; a time axis needs them. "
                              "Set the X axis type to SCANS in Configure Plot.");
    case kOutsideXRange:
        return QStringLiteral("No line lies within the fixed range of the X axis. "
                              "Choose Automatic Scaling for it in Configure Plot.");
    case kLeftNoPressure:
        return QStringLiteral("The lines have 3 values; the Left Y axis expects pressure. "
                              "Set its type to TEMPERATURE in Configure Plot.");
    case kRightNoPressure:
        return QStringLiteral("The lines have 3 values; the Right Y axis expects pressure. "
                              "Set its type to NONE in Configure Plot.");
    case kNotFinite: return QStringLiteral("The values of the lines are not finite numbers.");
    default: return QString();
    }
}

CDataFileReader::Result CDataFileReader::ReadDataFile(const QString& path, const CNimboSettings& settings,
                                                      CGraphDataStore& store, IProgressDisplay* progress,
                                                      const LoadControl& control)
{
    auto say = [&](const QString& text) {
        if (control.message)
            *control.message = text;
        else
            AfxMessageBox(text, MB_OK);
    };
    auto cancelled = [&] { return control.cancel && control.cancel->load(std::memory_order_relaxed); };
    m_nPoints = 0;
    store.ClearValues();
    const double referenceBefore = m_dReferenceTime;
    // Both series have the same X values: the right one reads the left one's.
    const bool shareX = IsPlottedType(settings.m_LeftYAxisType) && IsPlottedType(settings.m_RightYAxisType);
    if (shareX)
        store.ShareGroup(2, 0);

    LoadState st;
    st.settings = &settings;
    // The X range is worked out whether or not it is used. A bound that cannot be read
    // counts as 0, as a number that cannot be read does.
    if (settings.m_XAxisType != X_DATE_TIME) {
        st.xMaximum = ParseSettingNumber(settings.m_XMaximum);
        st.xMinimum = ParseSettingNumber(settings.m_XMinimum);
    } else {
        if (!m_dateParser.Parse(settings.m_XMaximum, &st.xMaximum))
            st.xMaximum = 0;
        if (!m_dateParser.Parse(settings.m_XMinimum, &st.xMinimum))
            st.xMinimum = 0;
    }

    QFileInfo info(path);
    st.fileSize = info.exists() ? std::uint64_t(std::max<qint64>(info.size(), 0)) : 0;
    const std::uint64_t fileSize = st.fileSize;

    CLineFile file;
    if (!file.Open(path)) {
        store.Trim();
        say(QStringLiteral("Could not Open ") + path);
        return OpenFailed;
    }

    if (progress) {
        progress->SetProgressText(QStringLiteral("Loading Data From File"));
        progress->ShowProgress(true);
        progress->SetProgressRange(0, 100);
        progress->SetWaitCursor(true);
    }

    // The header and the first lines are read here; once the data lines begin (and an
    // elapsed-time axis has its reference time), a large rest goes to ReadInParallel.
    const int threads = m_nThreads > 0 ? m_nThreads : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    const bool elapsedAxis = settings.m_XAxisType >= X_DAYS && settings.m_XAxisType <= X_MINUTES;
    bool parallelTried = threads < 2;
    char line[kLineBuffer];
    int linesSinceProgress = 0;
    bool firstLine = true, markerSeen = false, inData = false, stopped = false;
    int readError = 0;
    const int scansToSkip = settings.m_ScansToSkip;
    for (;;) {
        if (inData && !parallelTried && (!elapsedAxis || m_dReferenceTime != 0.0)) {
            parallelTried = true;
            if (fileSize > st.bytesRead && fileSize - st.bytesRead >= 2 * m_chunkBytes) {
                const long long next = ReadInParallel(file.Descriptor(), st, store, progress, control.cancel, &readError);
                if (next < 0) {
                    stopped = next == -2;
                    break;
                }
                if (!file.Seek(std::uint64_t(next)))
                    break;
                st.bytesRead = std::uint64_t(next);
            }
        }
        const int got = ReadLine(line, sizeof line, file);
        if (got <= 0)
            break;
        st.bytesRead += std::uint64_t(got);
        if (++linesSinceProgress == kLinesPerProgress) {
            linesSinceProgress = 0;
            if (progress && fileSize > 0)
                progress->SetProgressPos(ProgressPercent(st.bytesRead, fileSize));
            if (cancelled()) {
                stopped = true;
                break;
            }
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

        if (st.skipCount < scansToSkip) {
            ++st.skipCount;
            continue;
        }
        const int r = ParseLine(line, file.LastLength(), st.scanIndex, m_nPoints, st.xMaximum, st.xMinimum,
                                settings.m_XAutoScale, settings, store);
        if (r > 0)
            ++m_nPoints;
        else
            st.refusals.Add(r);
        st.skipCount = 0;
        ++st.scanIndex;
    }
    if (!readError)
        readError = file.ErrorCode();
    file.Close();
    if (readError || stopped) {
        m_nPoints = 0;
        store.ClearValues();
    }
    if (stopped)
        m_dReferenceTime = referenceBefore;  // nothing of a cancelled load is kept
    store.Trim();
    if (progress) {
        progress->ShowProgress(false);
        progress->SetWaitCursor(false);
    }
    if (stopped)
        return Cancelled;
    if (readError) {
        say(QStringLiteral("Could not read ") + path + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(readError)));
        return ReadFailed;
    }
    if (m_nPoints == 0) {
        // When every data line was refused for one reason, the user learns which.
        QString text = QStringLiteral("no data was read from file");
        if (st.refusals.first != kNoRefusal && !st.refusals.mixed)
            text += QLatin1Char('\n') + RefusalText(st.refusals.first);
        say(text);
        return NoData;
    }
    return Loaded;
}

namespace {
// Reads [offset, offset + size) or up to the end of the file; the bytes read, -1 on an error.
long long ReadSpan(int fd, std::uint64_t offset, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return (long long)done;
}
} // namespace

long long CDataFileReader::ReadInParallel(int fd, LoadState& st, CGraphDataStore& store, IProgressDisplay* progress,
                                          const std::atomic<bool>* cancel, int* error)
{
    // The rest of the file goes in chunks of m_chunkBytes: a chunk reads the lines that start
    // in it (reading on past its end for the last one) into a store of its own, and this
    // thread appends the chunks in file order. A line the one-thread reader would take in
    // pieces (1023 characters or more) or one without a line end stops the chunk it is in:
    // this thread merges up to there and hands the rest back to the one-thread reading.
    constexpr std::size_t kMaxLine = kLineBuffer - 2;  // without its line end: one ReadLine
    const CNimboSettings& s = *st.settings;
    const std::uint64_t regionStart = st.bytesRead, regionEnd = st.fileSize;
    const std::size_t chunkBytes = m_chunkBytes;
    const std::size_t nChunks = std::size_t((regionEnd - regionStart + chunkBytes - 1) / chunkBytes);
    const int threads = m_nThreads > 0 ? m_nThreads : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    const long long period = std::max(s.m_ScansToSkip, 0) + 1;  // one line in period is parsed
    const bool scanAxis = !(s.m_XAxisType >= X_DATE_TIME && s.m_XAxisType <= X_MINUTES);
    // Culling and the scan axis need the number of data lines before each chunk: counted first.
    const bool needCounts = period > 1 || scanAxis;
    const long long skip0 = st.skipCount, scan0 = st.scanIndex;

    struct Chunk {
        std::uint64_t begin = 0, end = 0;
        long long lines = 0;      // data lines that start in the chunk
        long long lineBase = 0;   // data lines before the chunk
        CGraphDataStore store;
        int points = 0;
        RefusalTally refusals;
        double referenceTime = 0;
        std::uint64_t stop = 0;   // after the last line read
        bool complete = true;
        int error = 0;
        bool done = false;
    };
    std::vector<std::unique_ptr<Chunk>> chunks(nChunks);
    for (std::size_t k = 0; k < nChunks; ++k) {
        chunks[k] = std::make_unique<Chunk>();
        chunks[k]->begin = regionStart + k * chunkBytes;
        chunks[k]->end = std::min<std::uint64_t>(regionEnd, chunks[k]->begin + chunkBytes);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> quit{false};
    std::atomic<std::size_t> nextChunk{0};
    std::size_t merged = 0;
    const std::size_t window = std::size_t(threads) * 2 + 2;  // chunks read ahead of the merge
    auto stopNow = [&] { return quit.load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed)); };

    // The chunk's bytes, from one before its start (to see whether a line starts there) to
    // the longest line past its end; *first is the buffer index of its first line start.
    auto load = [&](Chunk& c, std::vector<char>& buf, std::size_t* have, std::size_t* first, std::size_t* endIndex) -> bool {
        const std::uint64_t from = c.begin == regionStart ? c.begin : c.begin - 1;
        buf.resize(std::size_t(c.end - from) + kMaxLine + 2);
        const long long got = ReadSpan(fd, from, buf.data(), buf.size() - 1);
        if (got < 0) {
            c.error = errno ? errno : EIO;
            return false;
        }
        *have = std::size_t(got);
        *endIndex = std::min<std::size_t>(std::size_t(c.end - from), *have);
        if (c.begin == regionStart) {
            *first = 0;
        } else {
            const void* nl = std::memchr(buf.data(), '\n', *have);
            *first = nl ? std::size_t(static_cast<const char*>(nl) - buf.data()) + 1 : *have;
        }
        return true;
    };

    const CDataFileReader prototype(*this);  // copied before this thread changes its own
    auto runWorkers = [&](auto&& work) {
        nextChunk = 0;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                std::vector<char> buf;
                CDataFileReader reader(prototype);  // its own date parser: the parser caches
                for (;;) {
                    const std::size_t k = nextChunk.fetch_add(1);
                    if (k >= nChunks)
                        return;
                    {
                        std::unique_lock lock(mutex);
                        changed.wait(lock, [&] { return stopNow() || k < merged + window; });
                    }
                    if (stopNow())
                        return;
                    work(*chunks[k], buf, reader);
                    {
                        std::lock_guard lock(mutex);
                        chunks[k]->done = true;
                    }
                    changed.notify_all();
                }
            });
        return pool;
    };
    auto joinAll = [&](std::vector<std::thread>& pool) {
        {
            // Under the lock: a worker between its check and its wait would miss the wake-up.
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
        for (std::thread& t : pool)
            t.join();
        quit = false;
    };

    if (needCounts) {
        merged = nChunks;  // no window while counting
        auto count = [&](Chunk& c, std::vector<char>& buf, CDataFileReader&) {
            std::size_t have = 0, first = 0, endIndex = 0;
            if (!load(c, buf, &have, &first, &endIndex))
                return;
            long long n = 0;
            for (std::size_t i = first; i < endIndex;) {
                ++n;
                const void* nl = std::memchr(buf.data() + i, '\n', have - i);
                if (!nl)
                    break;
                i = std::size_t(static_cast<const char*>(nl) - buf.data()) + 1;
            }
            c.lines = n;
        };
        auto pool = runWorkers(count);  // count lives until the workers are joined
        for (std::thread& t : pool)
            t.join();
        long long base = 0;
        for (auto& c : chunks) {
            if (c->error) {
                *error = c->error;
                return -1;
            }
            c->lineBase = base;
            base += c->lines;
            c->done = false;
        }
        if (cancel && cancel->load())
            return -2;
        merged = 0;
    }

    const double baseReference = m_dReferenceTime;
    auto parse = [&](Chunk& c, std::vector<char>& buf, CDataFileReader& reader) {
        std::size_t have = 0, p = 0, endIndex = 0;
        if (!load(c, buf, &have, &p, &endIndex))
            return;
        const std::uint64_t from = c.begin == regionStart ? c.begin : c.begin - 1;
        if (store.IsShared(2))
            c.store.ShareGroup(2, 0);
        reader.m_dReferenceTime = baseReference;
        long long j = c.lineBase;
        long long skipCount = (skip0 + j) % period, scanIndex = scan0 + (skip0 + j) / period;
        long long lines = 0;
        for (; p < endIndex; ++lines) {
            const std::size_t look = std::min(have - p, kMaxLine + 1);
            const void* nl = std::memchr(buf.data() + p, '\n', look);
            if (!nl) {
                c.complete = false;  // a long line, or the last one without a line end
                break;
            }
            const std::size_t q = std::size_t(static_cast<const char*>(nl) - buf.data());
            std::size_t len = q - p;
            if (len > 0 && buf[p + len - 1] == '\r')
                --len;
            char* text = buf.data() + p;
            text[len] = '\0';
            p = q + 1;
            if (skipCount < period - 1) {
                ++skipCount;
                continue;
            }
            const int r = reader.ParseLine(text, len, int(scanIndex), c.points, st.xMaximum, st.xMinimum,
                                           s.m_XAutoScale, s, c.store);
            if (r > 0)
                ++c.points;
            else
                c.refusals.Add(r);
            skipCount = 0;
            ++scanIndex;
        }
        c.lines = lines;
        c.stop = from + p;
        c.referenceTime = reader.m_dReferenceTime;
    };
    auto pool = runWorkers(parse);

    // The merge, in file order; the progress moves with it.
    long long next = (long long)regionStart;
    long long linesMerged = 0;
    int failed = 0;
    bool wasCancelled = false;
    for (std::size_t k = 0; k < nChunks; ++k) {
        Chunk& c = *chunks[k];
        {
            std::unique_lock lock(mutex);
            while (!c.done && !(cancel && cancel->load()))
                changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (cancel && cancel->load()) {
            wasCancelled = true;
            break;
        }
        if (c.error) {
            failed = c.error;
            break;
        }
        if (k == 0 && nChunks > 1 && c.end > c.begin) {
            // The first chunk tells how many values the file holds: room for them all at once
            // lets the store take its memory in large pieces (what is left over goes in Trim).
            const double estimate = double(m_nPoints) + double(c.points) * double(regionEnd - regionStart) / double(c.end - c.begin);
            for (int g = 0; g < CGraphDataStore::kGroups; ++g)
                if (!c.store.IsShared(g) && c.store.GroupSize(g) > 0)
                    store.Reserve(g, int(std::min(estimate * 1.01, double(std::numeric_limits<int>::max() - 1))));
        }
        for (int g = 0; g < CGraphDataStore::kGroups; ++g)
            if (!c.store.IsShared(g))
                c.store.ForEachRun(g, [&](const double* v, int firstIndex, int n) {
                store.SetValues(m_nPoints + firstIndex, g, v, n);
            });
        m_nPoints += c.points;
        st.refusals.Merge(c.refusals);
        if (m_dReferenceTime == 0.0)
            m_dReferenceTime = c.referenceTime;
        linesMerged += c.lines;
        next = (long long)c.stop;
        c.store = CGraphDataStore();
        {
            std::lock_guard lock(mutex);
            merged = k + 1;
        }
        changed.notify_all();
        if (progress && st.fileSize > 0)
            progress->SetProgressPos(ProgressPercent(c.stop, st.fileSize));
        if (!c.complete)
            break;
    }
    joinAll(pool);
    if (wasCancelled)
        return -2;
    if (failed) {
        *error = failed;
        return -1;
    }
    st.skipCount = int((skip0 + linesMerged) % period);
    st.scanIndex = int(scan0 + (skip0 + linesMerged) / period);
    return next;
}

int CDataFileReader::ParseDataLine(char* line, int scanIndex, int pointIndex, double xMaximum, double xMinimum,
                                   int xAutoScale, const CNimboSettings& s, CGraphDataStore& store)
{
    return ParseLine(line, std::strlen(line), scanIndex, pointIndex, xMaximum, xMinimum, xAutoScale, s, store) > 0 ? 1 : 0;
}

int CDataFileReader::ParseLine(char* line, std::size_t len, int scanIndex, int pointIndex, double xMaximum,
                               double xMinimum, int xAutoScale, const CNimboSettings& s, CGraphDataStore& store)
{
    if (len < 8 || line[0] == 'S')
        return kShortLine;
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
        // Two or three commas, told without a population count: on a baseline x86-64 build
        // that is a library call for every line.
        const std::uint64_t twoOrMore = mask & (mask - 1), threeOrMore = twoOrMore & (twoOrMore - 1);
        if (twoOrMore == 0 || (threeOrMore & (threeOrMore - 1)) != 0)
            return kCommaCount;
        commas = threeOrMore ? 3 : 2;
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
        return kCommaCount;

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
            return kNoDate;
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
        return kOutsideXRange;

    // Both axes decide before anything is stored, so a line that one axis rejects leaves
    // no value of its own behind.
    // 1 store, 0 nothing to store, else the refusal.
    auto yValue = [&](int type, double* y, int noPressure) -> int {
        if (type == Y_TEMPERATURE)
            *y = temperature;
        else if (type == Y_PRESSURE) {
            if (!hasPressure)
                return noPressure;
            *y = pressure;
        } else
            return 0;
        // An infinite or undefined value cannot be scaled or drawn.
        return std::isfinite(*y) ? 1 : kNotFinite;
    };
    double leftY = 0, rightY = 0;
    const int left = yValue(s.m_LeftYAxisType, &leftY, kLeftNoPressure);
    if (left < 0)
        return left;
    const int right = yValue(s.m_RightYAxisType, &rightY, kRightNoPressure);
    if (right < 0)
        return right;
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
