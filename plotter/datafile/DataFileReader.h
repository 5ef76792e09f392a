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
    enum Result { Loaded, OpenFailed, NoData, ReadFailed };

    explicit CDataFileReader(const QLocale& locale = QLocale::system());

    // Reads settings.m_DataFilePath into store (emptied first). Says "Could not Open <path>"
    // (also for a folder) or "no data was read from file" through the message facade when it
    // cannot. A read that fails part-way (a pulled USB stick) is not the end of the file:
    // it says "Could not read <path>: <reason>", keeps no values and returns ReadFailed.
    Result ReadDataFile(const CNimboSettings& settings, CGraphDataStore& store,
                        IProgressDisplay* progress = nullptr);
    Result ReadDataFile(const QString& path, const CNimboSettings& settings, CGraphDataStore& store,
                        IProgressDisplay* progress = nullptr);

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

private:
    int ParseLine(char* line, std::size_t len, int scanIndex, int pointIndex, double xMaximum, double xMinimum,
                  int xAutoScale, const CNimboSettings& settings, CGraphDataStore& store);

    CDateParser m_dateParser;
    double m_dReferenceTime = 0.0;
    int m_nPoints = 0;
};
