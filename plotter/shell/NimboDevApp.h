// The application object of NimboDev: the plot settings (it is the program's one settings
// object), start-up, the document with its main window, exit, about box, help, and the
// chart archive commands with the recent-file list.
#pragma once
#include "common/WinTypes.h"
#include "plotter/settings/NimboSettings.h"

#include <QString>
#include <QStringList>
#include <memory>

class CMainFrame;
class QWidget;
class CNimboDevDoc;

class CNimboDevApp : public CNimboSettings {
public:
    static constexpr const char* kCaption = "Nimbo  Quellmar Electronics, Inc.";
    static constexpr const char* kHelpFileName = "NIMBODEVHELP.html";
    static constexpr int kRecentFiles = 4;

    CNimboDevApp();
    ~CNimboDevApp();
    static CNimboDevApp* Instance();

    // args: the program's arguments without the program name. A ".asc" file among them is
    // plotted at once with the settings of nimbo.cfg (no sheet at the first paint); another
    // file is opened as a chart archive. FALSE when start-up fails (the program ends).
    BOOL InitInstance(const QStringList& args);

    void OnAppExit();   // File > Exit: saves the settings without asking, closes the window
    void OnAppAbout();
    void OnHelpFinder();
    void OnFileNew();
    void OnFileSave();  // the chart archive; a new document asks for its name first
    void OpenRecentFile(int index);

    QStringList RecentFiles() const { return m_recentFiles; }
    void AddToRecentFileList(const QString& path);

    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    CNimboDevDoc* Document() const { return m_pDoc.get(); }
    QString HelpFilePath() const { return m_strHelpFilePath; }
    QString DocumentPath() const { return m_strDocumentPath; }

private:
    void LoadRecentFileList();
    void SaveRecentFileList() const;

    std::unique_ptr<CNimboDevDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    QString m_strHelpFilePath;
    QString m_strDocumentPath;  // the archive the document was read from or saved to
    QStringList m_recentFiles;
};

// The about box "About NimboDev", shown modally.
void ShowNimboAboutBox(QWidget* parent);
