// Corvane's main window: the command frame (left, 320 px) and the serial-port frame (right)
// pinned above an 18 px status band with four panes and the busy indicator; the menus; the
// diagnostics settings; the orderly shutdown.
#pragma once
#include "CommandView.h"
#include "common/WinMessage.h"
#include "terminal/session/Algorithm.h"

#include <QMainWindow>
#include <QTimer>
#include <map>

class QAction;
class CBusyProgressCtrl;
class CCommandView;
class CSendCommandsFrame;
class CSerialPortFrame;
class CStatusBar;

class CCorvaneMainFrm : public CMessageWindow<QMainWindow> {
public:
    static constexpr int kCommandFrameWidth = 320;
    static constexpr int kStatusBandHeight = 18;

    explicit CCorvaneMainFrm(QWidget* parent = nullptr);
    ~CCorvaneMainFrm() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL OnFinalConstruct();
    void Layout();
    // Runs a menu or forwarded command; false for an unknown id.
    bool OnCommand(UINT id);
    // Brings every menu item's enabled state up to date.
    void UpdateCommandUI();
    void OnWindowDiagnostics();
    void OnFitCommandPanel(int buttonTop, int buttonBottom);

    // Any thread.
    void SetStatusText(int pane, const QString& text);
    void FocusCommandPanel();

    CTerminalSession* Session();
    void FocusTerminal();
    // Any thread.
    void StartBusy();
    void StopBusy();

    CAlgorithm* GetAlgorithm() const;
    CCommandView* GetCommandPanel() const;
    CSendCommandsFrame* CommandFrame() const { return m_pCommandFrame; }
    CSerialPortFrame* SerialFrame() const { return m_pSerialFrame; }
    CStatusBar* StatusBar() const { return m_pStatusBar; }
    CBusyProgressCtrl* BusyIndicator() const { return m_pBusy; }
    QWidget* ClientArea() const { return m_pClient; }
    QAction* Action(UINT id) const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateMenus();
    QAction* AddCommand(class QMenu* menu, const QString& text, UINT id);
    void OnClose();
    // The terminal session's reports reach the status band and the command panel.
    void ConnectSession(CAlgorithm* terminal);

    QWidget* m_pClient;
    CSendCommandsFrame* m_pCommandFrame = nullptr;
    CSerialPortFrame* m_pSerialFrame = nullptr;
    CStatusBar* m_pStatusBar;
    CBusyProgressCtrl* m_pBusy;
    std::map<UINT, QAction*> m_actions;
    QTimer m_updateTimer;
    bool m_bClosed = false;
};
