// The application object of Corvane: start-up order, start directory, diagnostics settings
// and log, command line, the main window, about box and help.
#pragma once
#include "common/WinTypes.h"
#include "support/DiagnosticsDlg.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CCorvaneMainFrm;

// Takes the identity flags "DeviceType=", "Version=" and "FirmwareVersion=" (any case) from
// parameters that began with '/' or '-'; everything else is ignored.
class CCorvaneCommandLineInfo {
public:
    virtual ~CCorvaneCommandLineInfo() = default;
    // param: without its leading '/' or '-' when bFlag is set.
    virtual void ParseParam(const QString& param, BOOL bFlag, BOOL bLast);
    // Splits the program's arguments (without the program name) into ParseParam calls.
    void ParseCommandLine(const QStringList& args);
};

class CCorvaneApp {
public:
    static constexpr const char* kVersion = "1.01";
    static constexpr int kYear = 2007;

    CCorvaneApp();
    ~CCorvaneApp();
    static CCorvaneApp* Instance();

    // args: the program's arguments without the program name. Always TRUE.
    BOOL InitInstance(const QStringList& args);

    void OnAppAbout();
    void OnAppExit();
    void OnHelpFinder();
    void Cleanup();
    bool WriteDiagnosticsSettings();

    QString StartDirectory() const { return m_strStartDirectory; }  // ends in '/'
    QString DefaultLogFile() const { return m_strDefaultLogFile; }
    QString HelpFilePath() const { return m_strHelpFilePath; }
    QMBuildDlg::SDiagnosticsDlgParamaters& DiagnosticsParameters() { return m_diagnostics; }
    CCorvaneMainFrm* MainFrame() const { return m_pMainWnd.get(); }

    // Opens the help file in the user's browser; tests replace it. Returns false on failure.
    using HelpOpener = std::function<bool(const QString& path)>;
    static void SetHelpOpener(HelpOpener opener);

private:
    QString m_strStartDirectory;
    QString m_strDefaultLogFile;
    QString m_strHelpFilePath;
    QMBuildDlg::SDiagnosticsDlgParamaters m_diagnostics;
    std::unique_ptr<CCorvaneMainFrm> m_pMainWnd;
};
