#include "NimboDevDoc.h"

#include "common/Trace.h"
#include "common/UserInterface.h"
#include "plotter/config/ConfigurePlotSheet.h"
#include "plotter/config/PlotChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

CNimboDevDoc::CNimboDevDoc(CNimboSettings& settings) : m_settings(settings)
{
    // Printing sets its flags on the program's settings, also for a plot opened from an archive.
    chart.SetPrintFlags(&m_settings);
}
CNimboDevDoc::~CNimboDevDoc() = default;

void CNimboDevDoc::Invalidate()
{
    if (m_invalidate)
        m_invalidate();
}

BOOL CNimboDevDoc::OnNewDocument()
{
    TRACE("CNimboDevDoc::OnNewDocument()\n");
    chart.NewDocument();
    return TRUE;
}

void CNimboDevDoc::OnFileOpen()
{
    TRACE("CNimboDevDoc::OnFileOpen()\n");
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
    if (!chosen)
        return;
    m_settings.m_DataFilePath = chosen->isEmpty() ? QString() : QFileInfo(*chosen).absoluteFilePath();
    if (!m_settings.m_DataFilePath.isEmpty()) {
        LoadDataFile();
        Invalidate();
    }
}

void CNimboDevDoc::ConfigurePlot(int firstPage, BOOL bOpenFileAfter)
{
    TRACE("CNimboDevDoc::ConfigurePlot()\n");
    // A failed check opens the sheet again on its page, never with the file dialog after it.
    for (int page = firstPage;;) {
        CConfigurePlotSheet sheet(m_pDialogParent, page);
        sheet.LoadFrom(m_settings);
        if (sheet.DoModal() != IDOK)
            return;
        sheet.StoreTo(m_settings);
        QString message;
        const int failed = CheckPlotRanges(m_settings, m_reader.DateParser(), &message);
        if (failed < 0)
            break;
        AfxMessageBox(message, MB_OK, m_pDialogParent);
        page = failed;
        bOpenFileAfter = FALSE;
    }
    if (m_settings.m_DataFilePath.isEmpty() || bOpenFileAfter) {
        OnFileOpen();
    } else {
        LoadDataFile();
        Invalidate();
    }
}

void CNimboDevDoc::LoadDataFile()
{
    TRACE("CNimboDevDoc::LoadDataFile()\n");
    chart.Compose(m_settings);
    m_lastResult = m_reader.ReadDataFile(m_settings, chart.Store(), m_pProgress);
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
