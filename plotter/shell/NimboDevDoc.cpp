#include "NimboDevDoc.h"

#include "common/LargeBuffer.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/config/PlotChecks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <thread>

namespace {
constexpr quint32 kArchiveMagic = 0x4E4D4243;  // "NMBC"
constexpr quint32 kArchiveVersion = 1;

// The settings of the archive, in the order of the settings file.
template <class S, class F>
void ForEachSetting(S& s, F&& f)
{
    f(s.m_GraphTitle); f(s.m_TitleFontSize); f(s.m_AxisTitleFontSize); f(s.m_AxisLabelFontSize);
    f(s.m_TitleColor); f(s.m_BackgroundColor); f(s.m_PlotAllData); f(s.m_ScansToSkip);
    f(s.m_XAxisType); f(s.m_XGridStyle); f(s.m_XAxisLabel); f(s.m_XLabelColor); f(s.m_XGridColor);
    f(s.m_XAutoScale); f(s.m_XMaximum); f(s.m_XMinimum); f(s.m_XSigDigits); f(s.m_XMajorDivisions);
    f(s.m_XMinorDivisions);
    f(s.m_LeftYAxisType); f(s.m_LeftYGridStyle); f(s.m_LeftYAxisLabel); f(s.m_LeftYPlotColor);
    f(s.m_LeftYGridColor); f(s.m_LeftYAutoScale); f(s.m_LeftYMaximum); f(s.m_LeftYMinimum);
    f(s.m_LeftYSigDigits); f(s.m_LeftYMajorDivisions); f(s.m_LeftYMinorDivisions); f(s.m_LeftYLineWidth);
    f(s.m_RightYAxisType); f(s.m_RightYGridStyle); f(s.m_RightYAxisLabel); f(s.m_RightYPlotColor);
    f(s.m_RightYGridColor); f(s.m_RightYAutoScale); f(s.m_RightYMaximum); f(s.m_RightYMinimum);
    f(s.m_RightYSigDigits); f(s.m_RightYMajorDivisions); f(s.m_RightYMinorDivisions); f(s.m_RightYLineWidth);
    f(s.m_DataFilePath);
}

struct ArchiveWriter {
    QDataStream& ar;
    void operator()(const QString& v) { ar << v; }
    void operator()(int v) { ar << qint32(v); }
    void operator()(COLORREF v) { ar << quint32(v); }
};
struct ArchiveReader {
    QDataStream& ar;
    void operator()(QString& v) { ar >> v; }
    void operator()(int& v)
    {
        qint32 x = 0;
        ar >> x;
        v = x;
    }
    void operator()(COLORREF& v)
    {
        quint32 x = 0;
        ar >> x;
        v = x;
    }
};
} // namespace

// One load off the GUI thread: its own copies of the settings and the reader (which carries
// the reference time), and the store the new chart will take over.
struct CNimboDevDoc::LoadJob {
    unsigned id = 0;
    CNimboSettings settings;
    CDataFileReader reader;
    CGraphDataStore store;
    std::atomic<bool> cancel{false};
    QString message;
    CDataFileReader::Result result = CDataFileReader::NoData;
    std::thread thread;
};

namespace {
// The 44 plot settings from one settings object to another (flags and file path stay).
void CopyPlotSettings(const CNimboSettings& from, CNimboSettings& to)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    ForEachSetting(const_cast<CNimboSettings&>(from), ArchiveWriter{out});
    QDataStream in(bytes);
    ForEachSetting(to, ArchiveReader{in});
}

// The load's reports (progress calls, its end) cross from its thread to the GUI thread as
// events of their own. The counter is released after an event is built and acquired before it
// runs, so the thread checker sees what Qt's own queue lock orders.
std::atomic<unsigned> g_reportsPublished{0};

class CLoadReportEvent : public QEvent {
public:
    explicit CLoadReportEvent(std::function<void()> run) : QEvent(Type()), m_run(std::move(run)) {}
    static QEvent::Type Type()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { m_run(); }

private:
    std::function<void()> m_run;
};

class CLoadReports : public QObject {
protected:
    bool event(QEvent* e) override
    {
        (void)g_reportsPublished.load(std::memory_order_acquire);
        if (e->type() != CLoadReportEvent::Type())
            return QObject::event(e);
        static_cast<CLoadReportEvent*>(e)->Run();
        return true;
    }
};

void PostReport(QObject* context, std::function<void()> run)
{
    auto* e = new CLoadReportEvent(std::move(run));
    g_reportsPublished.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(context, e);
}

// The reader's progress calls from the load's thread, each delivered in order on the GUI
// thread to the display the document has then.
class CForwardedProgress : public IProgressDisplay {
public:
    CForwardedProgress(QObject* context, IProgressDisplay* const* display) : m_context(context), m_display(display) {}
    void SetProgressText(const QString& text) override { Post([text](IProgressDisplay& d) { d.SetProgressText(text); }); }
    void ShowProgress(bool on) override { Post([on](IProgressDisplay& d) { d.ShowProgress(on); }); }
    void SetProgressRange(int lower, int upper) override
    {
        Post([lower, upper](IProgressDisplay& d) { d.SetProgressRange(lower, upper); });
    }
    void SetProgressPos(int pos) override { Post([pos](IProgressDisplay& d) { d.SetProgressPos(pos); }); }
    void SetWaitCursor(bool on) override { Post([on](IProgressDisplay& d) { d.SetWaitCursor(on); }); }

private:
    template <class F>
    void Post(F f)
    {
        IProgressDisplay* const* display = m_display;
        PostReport(m_context, [display, f] {
            if (*display)
                f(**display);
        });
    }
    QObject* m_context;
    IProgressDisplay* const* m_display;
};
} // namespace

CNimboDevDoc::CNimboDevDoc(CNimboSettings& settings) : m_settings(settings), m_context(std::make_unique<CLoadReports>())
{
    // Printing sets its flags on the program's settings, also for a plot opened from an archive.
    chart.SetPrintFlags(&m_settings);
}

CNimboDevDoc::~CNimboDevDoc() { StopJob(); }

void CNimboDevDoc::StopJob()
{
    if (!m_job)
        return;
    m_job->cancel = true;
    if (m_job->thread.joinable())
        m_job->thread.join();
    // Its reports still queued are no longer this document's business.
    m_context = std::make_unique<CLoadReports>();
    if (m_pProgress) {
        m_pProgress->ShowProgress(false);
        m_pProgress->SetWaitCursor(false);
    }
    m_job.reset();
}

void CNimboDevDoc::KeepShownSettings()
{
    // Kept once per command: a load running, or the sheet before the file dialog, already
    // changed the settings the plot on screen does not have.
    if (m_shownSettings)
        return;
    m_shownSettings = std::make_unique<CNimboSettings>();
    CopyPlotSettings(m_settings, *m_shownSettings);
}

void CNimboDevDoc::DropShownSettings()
{
    if (!IsLoading())
        m_shownSettings.reset();
}

void CNimboDevDoc::StartLoad()
{
    TRACE("CNimboDevDoc::StartLoad()\n");
    StopJob();
    KeepShownSettings();
    auto job = std::make_unique<LoadJob>();
    job->id = ++m_jobCounter;
    job->settings = m_settings;
    job->reader = m_reader;
    LoadJob* j = job.get();
    m_job = std::move(job);
    QObject* context = m_context.get();
    IProgressDisplay* const* display = &m_pProgress;
    const unsigned id = j->id;
    j->thread = std::thread([this, j, context, display, id] {
        CForwardedProgress progress(context, display);
        CDataFileReader::LoadControl control;
        control.cancel = &j->cancel;
        control.message = &j->message;
        j->result = j->reader.ReadDataFile(j->settings.m_DataFilePath, j->settings, j->store, &progress, control);
        // The value spans the drawing settles whole runs of samples with, made here rather
        // than on the window's first repaint.
        if (j->result == CDataFileReader::Loaded)
            for (int g = 0; g < CGraphDataStore::kGroups; ++g)
                j->store.Spans(g);
        PostReport(context, [this, id] { FinishLoad(id); });
    });
}

void CNimboDevDoc::CancelLoad()
{
    if (!IsLoading())
        return;
    TRACE("CNimboDevDoc::CancelLoad()\n");
    StopJob();
    GiveBackFreedMemorySoon();
    if (m_shownSettings)
        CopyPlotSettings(*m_shownSettings, m_settings);
    m_shownSettings.reset();
    Invalidate();
    if (m_loadFinished)
        m_loadFinished(CDataFileReader::Cancelled);
}

void CNimboDevDoc::FinishLoad(unsigned id)
{
    if (!m_job || m_job->id != id)
        return;
    m_job->thread.join();
    // What the job's threads and the chart it replaces free.
    GiveBackFreedMemorySoon();
    std::unique_ptr<LoadJob> job = std::move(m_job);
    // A command that is open now (its message or file dialog showing) began while this load
    // ran: should its own load be cancelled later, the plot shown is this one.
    if (m_nOpenCommands > 0 && m_shownSettings)
        CopyPlotSettings(job->settings, *m_shownSettings);
    else
        m_shownSettings.reset();
    m_lastResult = job->result;
    if (job->result == CDataFileReader::Cancelled) {
        if (m_loadFinished)
            m_loadFinished(job->result);
        return;
    }
    // The new chart replaces the old one only now.
    m_reader.SetReferenceTime(job->reader.ReferenceTime());
    // Composed with the settings the values were read with: the sheet may have stored others
    // in the meantime (and its Cancel after a range message keeps them stored).
    m_loadedSettings = job->settings;
    chart.Compose(m_loadedSettings);
    chart.Store().TakeValues(job->store);
    if (job->result == CDataFileReader::Loaded)
        chart.StyleAndAttach();
    Invalidate();
    if (!job->message.isEmpty())
        AfxMessageBox(job->message, MB_OK, m_pDialogParent);
    if (m_loadFinished)
        m_loadFinished(job->result);
}

void CNimboDevDoc::Invalidate()
{
    if (m_invalidate)
        m_invalidate();
}

BOOL CNimboDevDoc::OnNewDocument()
{
    TRACE("CNimboDevDoc::OnNewDocument()\n");
    // A chart that has components keeps them: New leaves the plot shown as it is. A load
    // that runs goes on and brings its plot as asked.
    if (chart.HasDisplay())
        return TRUE;
    chart.NewDocument();
    return TRUE;
}

void CNimboDevDoc::OnFileOpen()
{
    TRACE("CNimboDevDoc::OnFileOpen()\n");
    CommandScope open(m_nOpenCommands);
    const QString last = m_settings.m_DataFilePath;
    if (!last.isEmpty()) {
        // The dialog starts in the folder of the last file.
        const int slash = last.lastIndexOf(QLatin1Char('/'));
        QDir::setCurrent(slash >= 0 ? (slash == 0 ? QStringLiteral("/") : last.left(slash)) : last);
    }
    FileDialogRequest r;
    r.title = QStringLiteral("Select QMX 12 Data File to Plot");
    r.defaultSuffix = QStringLiteral("asc");
    r.initialDir = QDir::currentPath();
    r.initialName = last;
    r.filter = QStringLiteral("QMX 12 files: .asc (*.asc)");
    std::optional<QString> chosen = UI().FileDialog(m_pDialogParent, r);
    if (!chosen) {
        DropShownSettings();
        return;
    }
    KeepShownSettings();
    m_settings.m_DataFilePath = chosen->isEmpty() ? QString() : QFileInfo(*chosen).absoluteFilePath();
    if (!m_settings.m_DataFilePath.isEmpty())
        StartLoad();
    else
        DropShownSettings();
}

void CNimboDevDoc::ConfigurePlot(int firstPage, BOOL bOpenFileAfter)
{
    TRACE("CNimboDevDoc::ConfigurePlot()\n");
    CommandScope open(m_nOpenCommands);
    // A failed check opens the sheet again on its page, never with the file dialog after it.
    for (int page = firstPage;;) {
        CConfigurePlotSheet sheet(m_pDialogParent, page);
        sheet.LoadFrom(m_settings);
        if (sheet.DoModal() != IDOK) {
            DropShownSettings();
            return;
        }
        KeepShownSettings();
        sheet.StoreTo(m_settings);
        QString message;
        const int failed = CheckPlotRanges(m_settings, m_reader.DateParser(), &message);
        if (failed < 0)
            break;
        AfxMessageBox(message, MB_OK, m_pDialogParent);
        page = failed;
        bOpenFileAfter = FALSE;
    }
    if (m_settings.m_DataFilePath.isEmpty() || bOpenFileAfter)
        OnFileOpen();
    else
        StartLoad();
}

void CNimboDevDoc::LoadDataFile()
{
    TRACE("CNimboDevDoc::LoadDataFile()\n");
    StopJob();
    m_loadedSettings = m_settings;
    chart.Compose(m_loadedSettings);
    m_lastResult = m_reader.ReadDataFile(m_loadedSettings, chart.Store(), m_pProgress);
    if (m_lastResult == CDataFileReader::Loaded)
        chart.StyleAndAttach();
}

bool CNimboDevDoc::Serialize(QDataStream& ar, bool storing)
{
    ar.setVersion(QDataStream::Qt_6_0);
    ar.setFloatingPointPrecision(QDataStream::DoublePrecision);
    if (storing) {
        ar << kArchiveMagic << kArchiveVersion;
        // The settings of the plot shown, which are the archive's own for a plot opened from one.
        CNimboSettings shown = chart.Settings() ? *chart.Settings() : m_settings;
        ForEachSetting(shown, ArchiveWriter{ar});
        const CGraphDataStore& store = chart.Store();
        for (int g = 0; g < CGraphDataStore::kGroups; ++g) {
            ar << qint32(chart.HasDisplay() ? store.GroupSize(g) : 0);
            if (chart.HasDisplay())
                store.ForEachRun(g, [&](const double* v, int, int n) {
                    for (int i = 0; i < n; ++i)
                        ar << v[i];
                });
        }
        return ar.status() == QDataStream::Ok;
    }

    quint32 magic = 0, version = 0;
    ar >> magic >> version;
    if (ar.status() != QDataStream::Ok || magic != kArchiveMagic || version != kArchiveVersion)
        return false;
    CNimboSettings loaded = m_settings;
    ForEachSetting(loaded, ArchiveReader{ar});
    std::vector<std::vector<double>> groups(CGraphDataStore::kGroups);
    const qint64 left = ar.device() ? ar.device()->bytesAvailable() : 0;
    for (auto& group : groups) {
        qint32 n = -1;
        ar >> n;
        // A count the rest of the file cannot hold is a damaged archive, not a reason to
        // reserve gigabytes.
        if (ar.status() != QDataStream::Ok || n < 0 || qint64(n) * 8 > left)
            return false;
        group.resize(std::size_t(n));
        for (double& v : group)
            ar >> v;
    }
    if (ar.status() != QDataStream::Ok)
        return false;

    // The archive's plot is drawn with its own settings; the program's settings (and so
    // nimbo.cfg) change only through the sheet and File Open.
    m_archiveSettings = loaded;
    chart.Compose(m_archiveSettings);
    bool any = false;
    for (int g = 0; g < CGraphDataStore::kGroups; ++g) {
        for (std::size_t i = 0; i < groups[g].size(); ++i)
            chart.Store().SetValue(int(i), g, groups[g][i]);
        any = any || !groups[g].empty();
    }
    chart.Store().Trim();
    if (any)
        chart.StyleAndAttach();
    return true;
}

bool CNimboDevDoc::SaveArchive(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        AfxMessageBox(QStringLiteral("Could not Open ") + path + QStringLiteral(" for writing"), MB_OK, m_pDialogParent);
        return false;
    }
    QDataStream ar(&file);
    if (!Serialize(ar, true) || !file.commit()) {
        AfxMessageBox(QStringLiteral("Could not write ") + path, MB_OK, m_pDialogParent);
        return false;
    }
    return true;
}

bool CNimboDevDoc::OpenArchive(const QString& path)
{
    // The archive's plot replaces whatever a running load would have brought.
    StopJob();
    m_shownSettings.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
        AfxMessageBox(QStringLiteral("Could not Open ") + path, MB_OK, m_pDialogParent);
        return false;
    }
    QDataStream ar(&file);
    if (!Serialize(ar, false)) {
        AfxMessageBox(path + QStringLiteral(" is not a NimboDev plot file."), MB_OK, m_pDialogParent);
        return false;
    }
    Invalidate();
    return true;
}
