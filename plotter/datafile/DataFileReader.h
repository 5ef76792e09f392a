// Reads a QMX 12 ".asc" data file into the chart's data groups 0 to 3.
//
// The document's LoadDataFile is: compose the chart from the settings (chart code), then
// CDataFileReader::ReadDataFile (this file: X range, file size, opening, progress, header,
// culling, line parsing, "no data" message), then, when it returns Loaded, style the two
// series and attach the display (chart code).
#pragma once
#include "plotter/chart/GraphDataStore.h"
#include "plotter/settings/NimboSettings.h"
#include "plotter/settings/OleDate.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>

// The status bar's progress display while a file loads.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual void SetProgressText(const QString& text) = 0;
    virtual void ShowProgress(bool on) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void SetWaitCursor(bool on) = 0;
};

// done * 100 / total in integers without overflow for any sizes, at most 100.
int ProgressPercent(std::uint64_t done, std::uint64_t total);

class CDataFileReader {
public:
    enum Result { Loaded, OpenFailed, NoData, ReadFailed, Cancelled };

    explicit CDataFileReader(const QLocale& locale = QLocale::system());

    // Where a load runs and what it may say. A load off the GUI thread hands its message back
    // instead of showing it, and stops (Cancelled, store emptied, no message) once cancel is set.
    struct LoadControl {
        const std::atomic<bool>* cancel = nullptr;
        QString* message = nullptr;  // set: the message goes here, not to a message box
    };

    // Reads settings.m_DataFilePath into store (emptied first). Says "Could not Open <path>"
    // (also for a folder) or "no data was read from file" through the message facade when it
    // cannot. A read that fails part-way (a pulled USB stick) is not the end of the file:
    // it says "Could not read <path>: <reason>", keeps no values and returns ReadFailed.
    Result ReadDataFile(const CNimboSettings& settings, CGraphDataStore& store,
                        IProgressDisplay* progress = nullptr);
    Result ReadDataFile(const QString& path, const CNimboSettings& settings, CGraphDataStore& store,
                        IProgressDisplay* progress = nullptr);
    Result ReadDataFile(const QString& path, const CNimboSettings& settings, CGraphDataStore& store,
                        IProgressDisplay* progress, const LoadControl& control);

    // Threads that share the data lines of a large file (0: one per core; 1: this thread
    // reads alone) and the bytes each takes at a time. The result is the same either way.
    void SetThreads(int threads) { m_nThreads = threads; }
    void SetChunkBytes(std::size_t bytes) { m_chunkBytes = bytes < 64 ? 64 : bytes; }

    // One data line (rewritten in place: commas become blanks). 1 when it became the point
    // pointIndex in store, 0 when it was rejected; a rejected line leaves nothing in store.
    int ParseDataLine(char* line, int scanIndex, int pointIndex, double xMaximum, double xMinimum,
                      int xAutoScale, const CNimboSettings& settings, CGraphDataStore& store);

    // Points accepted by the last ReadDataFile.
    int AcceptedPoints() const { return m_nPoints; }

    // The date and time of the first sample read by this reader, 0 until then; the elapsed
    // time axes count from it across files, so one reader lives as long as the program.
    double ReferenceTime() const { return m_dReferenceTime; }
    void SetReferenceTime(double ole) { m_dReferenceTime = ole; }

    const CDateParser& DateParser() const { return m_dateParser; }

    // Why a data line gave no point (ParseLine's negative results).
    enum Refusal { kAccepted = 1, kNoRefusal = 0, kShortLine = -1, kCommaCount = -2, kNoDate = -3,
                   kOutsideXRange = -4, kLeftNoPressure = -5, kRightNoPressure = -6, kNotFinite = -7 };

private:
    // The refusals of the data lines of one load: which, and whether they were all alike.
    struct RefusalTally {
        int first = kNoRefusal;
        bool mixed = false;
        void Add(int why)
        {
            if (first == kNoRefusal)
                first = why;
            else if (why != first)
                mixed = true;
        }
        void Merge(const RefusalTally& o)
        {
            if (o.first != kNoRefusal)
                Add(o.first);
            mixed = mixed || o.mixed;
        }
    };
    struct LoadState;
    // Reads the data lines from the reader's offset to the end of the file on several
    // threads; returns the offset where the one-thread reading goes on (a line it leaves to
    // it, or the end), or -1 on a read error (errno in *error), -2 when cancelled.
    long long ReadInParallel(int fd, LoadState& st, CGraphDataStore& store, IProgressDisplay* progress,
                             const std::atomic<bool>* cancel, int* error);
    static QString RefusalText(int why);

    // ParseDataLine on a line of len characters: 1 (kAccepted) or the refusal.
    int ParseLine(char* line, std::size_t len, int scanIndex, int pointIndex, double xMaximum, double xMinimum,
                  int xAutoScale, const CNimboSettings& settings, CGraphDataStore& store);

    CDateParser m_dateParser;
    double m_dReferenceTime = 0.0;
    int m_nPoints = 0;
    int m_nThreads = 0;
    std::size_t m_chunkBytes = std::size_t(1) << 20;
};
