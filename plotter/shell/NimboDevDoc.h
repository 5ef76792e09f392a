// The plotter's document: one chart, the data file reader, and the commands that load a file
// into the chart (Open, Configure Plot) or keep the chart in an archive (Save, files named on
// the command line or picked from the recent-file list).
#pragma once
#include "common/WinTypes.h"
#include "plotter/chart/Chart.h"
#include "plotter/datafile/DataFileReader.h"
#include "plotter/settings/NimboSettings.h"

#include <QDataStream>
#include <QString>
#include <functional>

class QWidget;

class CNimboDevDoc {
public:
    // settings: the application's, which outlive the document.
    explicit CNimboDevDoc(CNimboSettings& settings);
    ~CNimboDevDoc();

    // Where dialogs are parented, where the load shows its progress, and what repaints the
    // main window after a load.
    void SetDialogParent(QWidget* parent) { m_pDialogParent = parent; }
    void SetProgressDisplay(IProgressDisplay* progress) { m_pProgress = progress; }
    void SetInvalidate(std::function<void()> invalidate) { m_invalidate = std::move(invalidate); }

    // The white empty chart of a new document. Always TRUE.
    BOOL OnNewDocument();
    // File > Open: the dialog starts in the folder of the last data file; OK loads the file.
    void OnFileOpen();
    // The Configure Plot sheet on page firstPage; on OK the settings are stored and checked
    // (a failed check reopens the sheet on the failing page), then the plot is reloaded, or
    // the open-file dialog comes first when bOpenFileAfter is set or no file is known yet.
    void ConfigurePlot(int firstPage, BOOL bOpenFileAfter);
    // Rebuilds the chart from the settings and reads m_DataFilePath into it.
    void LoadDataFile();

    // The chart archive: the plot settings and the plotted values. Reading one draws the
    // chart with the archive's settings, kept apart from the program's. False on a file that
    // is not an archive or cannot be read; the document is then left as it was.
    bool Serialize(QDataStream& ar, bool storing);
    bool SaveArchive(const QString& path);
    bool OpenArchive(const QString& path);

    CDataFileReader& Reader() { return m_reader; }
    CNimboSettings& Settings() { return m_settings; }
    // Result of the last LoadDataFile.
    CDataFileReader::Result LastResult() const { return m_lastResult; }

    SRGraph chart;

private:
    void Invalidate();

    CNimboSettings& m_settings;
    CNimboSettings m_archiveSettings;  // those of the plot opened last from an archive
    CDataFileReader m_reader;  // lives as long as the program: it keeps the reference time
    QWidget* m_pDialogParent = nullptr;
    IProgressDisplay* m_pProgress = nullptr;
    std::function<void()> m_invalidate;
    CDataFileReader::Result m_lastResult = CDataFileReader::NoData;
};
