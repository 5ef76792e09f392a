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
#include <atomic>
#include <functional>
#include <memory>

class QObject;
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

    // The white empty chart of a new document, unless the chart already has components
    // (a plot shown stays). Always TRUE.
    BOOL OnNewDocument();
    // File > Open: the dialog starts in the folder of the last data file; OK loads the file.
    void OnFileOpen();
    // The Configure Plot sheet on page firstPage; on OK the settings are stored and checked
    // (a failed check reopens the sheet on the failing page), then the plot is reloaded, or
    // the open-file dialog comes first when bOpenFileAfter is set or no file is known yet.
    void ConfigurePlot(int firstPage, BOOL bOpenFileAfter);
    // Rebuilds the chart from the settings and reads m_DataFilePath into it.
    void LoadDataFile();
    // The same off the GUI thread: the chart shown stays until the file is read, then the new
    // one takes its place (Open, Configure Plot and a file on the command line load this way).
    // A load already running is cancelled first.
    void StartLoad();
    // Stops a running load: the plot shown before stays, with its settings; nothing of the
    // file is kept. No effect when nothing loads.
    void CancelLoad();
    bool IsLoading() const { return m_job != nullptr; }
    // Called (on the GUI thread) when a started load has ended, with its result.
    void SetLoadFinished(std::function<void(CDataFileReader::Result)> f) { m_loadFinished = std::move(f); }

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
    struct LoadJob;
    void Invalidate();
    void FinishLoad(unsigned id);
    void StopJob();
    // The plot settings of the chart on screen, kept before a command changes them for a load.
    void KeepShownSettings();
    void DropShownSettings();  // after a command that started no load
    // Open while Configure Plot or Open runs (their sheet, messages and file dialog).
    struct CommandScope {
        explicit CommandScope(int& n) : n(n) { ++n; }
        ~CommandScope() { --n; }
        int& n;
    };

    CNimboSettings& m_settings;
    CNimboSettings m_archiveSettings;  // those of the plot opened last from an archive
    // Those the plot of the last load was read with; its chart is drawn with them, whatever
    // the sheet has stored in the program's settings since the load started.
    CNimboSettings m_loadedSettings;
    CDataFileReader m_reader;  // lives as long as the program: it keeps the reference time
    QWidget* m_pDialogParent = nullptr;
    IProgressDisplay* m_pProgress = nullptr;
    std::function<void()> m_invalidate;
    CDataFileReader::Result m_lastResult = CDataFileReader::NoData;
    std::unique_ptr<QObject> m_context;  // delivers the load's reports on the GUI thread
    std::unique_ptr<LoadJob> m_job;
    unsigned m_jobCounter = 0;
    std::unique_ptr<CNimboSettings> m_shownSettings;
    int m_nOpenCommands = 0;
    std::function<void(CDataFileReader::Result)> m_loadFinished;
};
