/*
 * Starts the program, owns the document and the main window, and carries out the archive and
 * recent-file commands. InitInstance must succeed before the file commands are used, since they
 * call the document without checking for it. Opening or saving an archive successfully records its
 * path as the current document and moves it to the front of the recent list, which is written to
 * QSettings at every change.
 */
#include "NimboDevApp.h"

#include "MainFrame.h"
#include "NimboDevDoc.h"
#include "NimboDevView.h"
#include "common/HelpFile.h"
#include "common/InstalledFiles.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "common/Version.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QSettings>

namespace {
CNimboDevApp* g_pApp = nullptr;
const char* const kRecentGroup = "Recent File List";
} // namespace

// Instance() answers from here on, but Document() and MainFrame() stay null until InitInstance has
// created them.
CNimboDevApp::CNimboDevApp() { g_pApp = this; }

CNimboDevApp::~CNimboDevApp()
{
    // The window's destructor still calls the document, so the window goes first. g_pApp is
    // cleared after both, so Instance() works while they are torn down.
    m_pMainWnd.reset();
    m_pDoc.reset();
    if (g_pApp == this)
        g_pApp = nullptr;
}

CNimboDevApp* CNimboDevApp::Instance() { return g_pApp; }

BOOL CNimboDevApp::InitInstance(const QStringList& args)
{
    SetMessageBoxTitle(QStringLiteral("Nimbo"));
    // QSettings finds its storage by these two names, so they must be set before the recent list
    // is loaded.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Nimbo"));
    LoadRecentFileList();
    // Next to the program in a build, in the data directory once installed.
    m_strHelpFilePath = QmFindBundledFile(QLatin1String(kHelpFileName));
    if (m_strHelpFilePath.isEmpty())
        m_strHelpFilePath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelpFileName);

    // The command line: options start with '-'; the first other argument is a file.
    QString file;
    for (const QString& a : args)
        if (!a.startsWith(QLatin1Char('-')) && file.isEmpty())
            file = a;

    m_pDoc = std::make_unique<CNimboDevDoc>(*this);
    if (!m_pDoc->OnNewDocument())
        return FALSE;
    m_pMainWnd = std::make_unique<CMainFrame>(*this, *m_pDoc);
    m_pMainWnd->setWindowTitle(QString::fromLatin1(kCaption));

    m_bPrinting = 0;
    m_bFirstDraw = 1;
    m_bExitFromMenu = 0;
    // Read before the command line is applied, so that a stored data file path cannot replace the
    // one given as argument.
    ReadSettings();

    if (!file.isEmpty()) {
        // Made absolute because File Open changes the current directory, after which a relative
        // path would point elsewhere.
        const QString path = QFileInfo(file).absoluteFilePath();
        if (QFileInfo(path).suffix().compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0) {
            // As a file manager opens it: plotted with the saved settings, no sheet first.
            m_DataFilePath = path;
            m_bFirstDraw = 0;
            CNimboDevDoc* doc = m_pDoc.get();
            // Queued, so the load starts only once the event loop runs, after the window has been
            // shown below.
            QMetaObject::invokeMethod(m_pMainWnd.get(), [doc] { doc->StartLoad(); }, Qt::QueuedConnection);
        } else {
            if (!m_pDoc->OpenArchive(path))
                return FALSE;
            m_strDocumentPath = path;
            AddToRecentFileList(path);
        }
    }
    m_pMainWnd->show();
    return TRUE;
}

void CNimboDevApp::OnAppExit()
{
    TRACE("CNimboDevApp::OnAppExit()\n");
    // Set before close(), which runs the window's closeEvent, and with it the saving of the
    // settings, before it returns.
    m_bExitFromMenu = 1;
    if (m_pMainWnd)
        m_pMainWnd->close();
}

void CNimboDevApp::OnAppAbout() { ShowNimboAboutBox(m_pMainWnd.get()); }

void CNimboDevApp::OnHelpFinder() { OpenHelpFile(m_strHelpFilePath, m_pMainWnd.get()); }

void CNimboDevApp::OnFileNew()
{
    TRACE("CNimboDevApp::OnFileNew()\n");
    // A chart already on display is kept by the document. The path is forgotten all the same, so
    // the next Save asks for a name.
    m_pDoc->OnNewDocument();
    m_strDocumentPath.clear();
    if (m_pMainWnd)
        m_pMainWnd->View()->update();
}

void CNimboDevApp::OnFileSave()
{
    TRACE("CNimboDevApp::OnFileSave()\n");
    QString path = m_strDocumentPath;
    if (path.isEmpty()) {
        FileDialogRequest r;
        r.save = true;
        r.title = QStringLiteral("Save As");
        r.initialName = QStringLiteral("Untitled");
        r.filter = QStringLiteral("All Files (*)");
        std::optional<QString> chosen = UI().FileDialog(m_pMainWnd.get(), r);
        if (!chosen || chosen->isEmpty())
            return;
        path = QFileInfo(*chosen).absoluteFilePath();
    }
    // The path is remembered only after a successful save; if the first save fails, the next one
    // asks for a name again.
    if (m_pDoc->SaveArchive(path)) {
        m_strDocumentPath = path;
        AddToRecentFileList(path);
    }
}

void CNimboDevApp::OpenRecentFile(int index)
{
    if (index < 0 || index >= m_recentFiles.size())
        return;
    // A copy, because AddToRecentFileList removes the matching entry from the list while still
    // using the path.
    const QString path = m_recentFiles[index];
    if (m_pDoc->OpenArchive(path)) {
        m_strDocumentPath = path;
        AddToRecentFileList(path);
    } else {
        // A file that cannot be opened leaves the list.
        m_recentFiles.removeAt(index);
        SaveRecentFileList();
    }
}

void CNimboDevApp::AddToRecentFileList(const QString& path)
{
    // Removing the path first avoids duplicates: adding C to A, B, C, D gives C, A, B, D, while
    // adding E drops D. Paths are compared as plain text.
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kRecentFiles)
        m_recentFiles.removeLast();
    SaveRecentFileList();
}

void CNimboDevApp::LoadRecentFileList()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kRecentGroup));
    m_recentFiles.clear();
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString f = settings.value(QStringLiteral("File%1").arg(i)).toString();
        // Gaps close up: if only File1 and File3 are stored, the list has two entries.
        if (!f.isEmpty())
            m_recentFiles << f;
    }
}

void CNimboDevApp::SaveRecentFileList() const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kRecentGroup));
    // Goes through all four keys, so a shortened list also removes its old last key; otherwise
    // that file would be back at the next start.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= m_recentFiles.size())
            settings.setValue(key, m_recentFiles[i - 1]);
        else
            settings.remove(key);
    }
}

void ShowNimboAboutBox(QWidget* parent)
{
    // The dialog lives on the stack and owns the widgets below as their parent, so they go with it
    // once exec() returns.
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("AboutNimboDev"));
    dlg.setWindowTitle(QStringLiteral("About NimboDev"));
    auto* icon = new QLabel(&dlg);
    icon->setPixmap(QIcon(QStringLiteral(":/nimbo/nimbo.xpm")).pixmap(32, 32));
    auto* line1 = new QLabel(QStringLiteral("Nimbo Version 1.0b"), &dlg);
    auto* line2 = new QLabel(QStringLiteral("QMX 12 data plotter for Linux, release %1")
                                 .arg(QString::fromLatin1(kQmVersion)),
                             &dlg);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(ok, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    auto* grid = new QGridLayout(&dlg);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(line1, 0, 1);
    grid->addWidget(line2, 1, 1);
    grid->addWidget(ok, 0, 2, 2, 1, Qt::AlignTop);
    dlg.exec();
}
