// NimboDev's main window: menus, the tool bar, the view in the middle and the progress status
// bar at the bottom. Closing it asks whether to save the plot settings (File > Exit does not).
#pragma once
#include "common/WinTypes.h"

#include <QMainWindow>
#include <map>

class QAction;
class QMenu;
class QToolBar;
class CNimboDevApp;
class CNimboDevDoc;
class CNimboDevView;
class CProgressStatusBar;

class CMainFrame : public QMainWindow {
public:
    CMainFrame(CNimboDevApp& app, CNimboDevDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Runs a menu, tool bar or accelerator command; false for an id nobody handles.
    bool OnCommand(UINT id);
    QAction* Action(UINT id) const;

    CNimboDevView* View() const { return m_pView; }
    CProgressStatusBar* StatusBar() const { return m_wndStatusBar; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    QMenu* RecentFileMenu() const { return m_pRecentMenu; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* AddCommand(QMenu* menu, const QString& text, UINT id, const QString& prompt = QString());
    void CreateMenus();
    void CreateToolBar();
    void UpdateRecentFileMenu();

    CNimboDevApp& m_app;
    CNimboDevDoc& m_doc;
    CNimboDevView* m_pView;
    QToolBar* m_wndToolBar = nullptr;
    CProgressStatusBar* m_wndStatusBar;
    QMenu* m_pRecentMenu = nullptr;
    QAction* m_pRecentPlaceholder = nullptr;
    std::map<UINT, QAction*> m_actions;
};
