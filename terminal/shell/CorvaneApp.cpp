/*
 * Brings the application up and holds what the rest of the program asks it for: the start
 * directory, the help and log paths, the diagnostics settings and the main window. InitInstance
 * works in a fixed order, because each path builds on the start directory and the window's code
 * reaches these values through Instance(). The command line parser keeps nothing itself; its
 * values go to the shared CommandLineIdentity() record. The menu handlers act on the main window,
 * which this object owns.
 */
#include "CorvaneApp.h"

#include "AboutDlg.h"
#include "CorvaneMainFrm.h"
#include "common/InstalledFiles.h"
#include "common/HelpFile.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "common/WinMessage.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"

#include <QCoreApplication>
#include <QDir>

using QMUtility::CDiagnostics;

namespace {
CCorvaneApp* g_pApp = nullptr;

struct Prefix {
    const char* text;
    QString SCommandLineIdentity::*target;
};
// No entry is the beginning of another, so their order does not matter: "FirmwareVersion=3.12"
// does not start with "Version=".
const Prefix kPrefixes[] = {
    {"DeviceType=", &SCommandLineIdentity::strDeviceType},
    {"Version=", &SCommandLineIdentity::strVersion},
    {"FirmwareVersion=", &SCommandLineIdentity::strFirmwareVersion},
};
} // namespace

void CCorvaneCommandLineInfo::ParseParam(const QString& param, BOOL bFlag, BOOL)
{
    if (!bFlag)
        return;
    for (const Prefix& p : kPrefixes) {
        const QString prefix = QString::fromLatin1(p.text);
        if (param.startsWith(prefix, Qt::CaseInsensitive)) {
            // For "version=2" the prefix is 8 characters long, which leaves "2". "Version=" alone
            // stores an empty string, and a repeated flag overwrites the earlier value.
            const QString value = param.mid(prefix.size());
            CommandLineIdentity().*p.target = value;
            TRACE("%s%s\n", p.text, value.toLocal8Bit().constData());
            return;
        }
    }
}

void CCorvaneCommandLineInfo::ParseCommandLine(const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const BOOL last = i == args.size() - 1;
        // Just one leading character is dropped, so "--Version=2" arrives as "-Version=2" and
        // matches no prefix.
        if (a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-')))
            ParseParam(a.mid(1), TRUE, last);
        else
            ParseParam(a, FALSE, last);
    }
}

CCorvaneApp::CCorvaneApp()
{
    g_pApp = this;
}

CCorvaneApp::~CCorvaneApp()
{
    // The window is destroyed while g_pApp is still set, so code that runs during its destruction
    // can still reach this object through Instance().
    m_pMainWnd.reset();
    if (g_pApp == this)
        g_pApp = nullptr;
}

CCorvaneApp* CCorvaneApp::Instance()
{
    return g_pApp;
}

void CCorvaneApp::SetHelpOpener(HelpOpener opener)
{
    ::SetHelpOpener(std::move(opener));
}

BOOL CCorvaneApp::InitInstance(const QStringList& args)
{
    SetMessageBoxTitle(QStringLiteral("Corvane"));

    // The closing slash lets file names be appended directly: "/data" becomes "/data/", while the
    // root "/" stays as it is.
    m_strStartDirectory = QDir::currentPath();
    if (!m_strStartDirectory.endsWith(QLatin1Char('/')))
        m_strStartDirectory += QLatin1Char('/');

    // A help file in the start directory (a newer one kept with the data) comes first, then
    // the one next to the program, then the installed package's; when none exists the
    // message names the start directory's.
    m_strHelpFilePath = QmFindFile(QStringLiteral("CORVANEHELP.html"), m_strStartDirectory);
    if (m_strHelpFilePath.isEmpty())
        m_strHelpFilePath = m_strStartDirectory + QStringLiteral("CORVANEHELP.html");
    m_strDefaultLogFile = m_strStartDirectory + QStringLiteral("ErrorLog.txt");

    const SDiagnosticsSettings diag = ReadDiagnosticsSettings(m_strDefaultLogFile);
    m_diagnostics.strPath = diag.strPath;
    m_diagnostics.bLogDiagnostics = diag.bLogging;
    m_diagnostics.nLevel = diag.nLevel;
    m_diagnostics.strAppName = QStringLiteral("Corvane");

    if (m_diagnostics.bLogDiagnostics) {
        // Level 3 until the user picks one in the diagnostics dialog.
        CDiagnostics::Initialize(m_diagnostics.strPath.toLocal8Bit().constData(), 3, 0);
        CDiagnostics::Log("Corvane is starting up.", 0);
    }

    CCorvaneCommandLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(args);

    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));

    m_pMainWnd = std::make_unique<CCorvaneMainFrm>();
    m_pMainWnd->show();
    // The child frames are built when the window handles this message. Until then its
    // GetAlgorithm() returns null.
    PostMsg(m_pMainWnd.get(), WM_MAINFRAME_FINAL_CONSTRUCT, 0, 0);
    return TRUE;
}

void CCorvaneApp::OnAppAbout()
{
    ShowAboutBox(m_pMainWnd.get(), QStringLiteral("Corvane"),
                 QStringLiteral("Version ") + QString::fromLatin1(kVersion), kYear);
}

void CCorvaneApp::OnAppExit()
{
    TRACE("CCorvaneApp::OnAppExit()\n");
    // Closing leads to the window's closeEvent(), where the terminal is stopped and the log is
    // closed.
    if (m_pMainWnd)
        m_pMainWnd->close();
}

void CCorvaneApp::OnHelpFinder()
{
    OpenHelpFile(m_strHelpFilePath, m_pMainWnd.get());
}

void CCorvaneApp::Cleanup()
{
    TRACE("CCorvaneApp::Cleanup()\n");
}

bool CCorvaneApp::WriteDiagnosticsSettings()
{
    const bool ok = ::WriteDiagnosticsSettings(m_diagnostics.strPath, m_diagnostics.bLogDiagnostics,
                                               m_diagnostics.nLevel);
    // A failure is logged and returned, and the settings in memory stay as they are.
    if (!ok)
        CDiagnostics::Log("Failed to write the diagnostics settings to Corvane.ini.", 0);
    return ok;
}
