/*
 * Joins the terminal session to what the user sees, and stops the session in order when the window
 * closes. The constructor makes the menus, the client area and the status band; the two child
 * frames follow in OnFinalConstruct(), and until then GetAlgorithm() and GetCommandPanel() return
 * null. Menu items and WM_COMMAND messages meet in OnCommand(), which passes ids that are not the
 * window's own to the terminal. Reports travel the other way through the connections made in
 * ConnectSession(), some of them on the upload worker's thread.
 */
#include "CorvaneMainFrm.h"

#include "AboutDlg.h"
#include "ChildFrames.h"
#include "CorvaneApp.h"
#include "StatusBar.h"
#include "common/QueueCall.h"
#include "common/Trace.h"
#include "support/Diagnostics.h"
#include "support/DiagnosticsDlg.h"
#include "terminal/res/resource.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QThread>

using QMUtility::CDiagnostics;

CCorvaneMainFrm::CCorvaneMainFrm(QWidget* parent) : CMessageWindow<QMainWindow>(parent)
{
    setObjectName(QStringLiteral("CCorvaneMainFrm"));
    setWindowTitle(QStringLiteral("Corvane"));
    m_pClient = new QWidget(this);
    m_pClient->setObjectName(QStringLiteral("client"));
    // The widgets inside the client area are placed by hand, not by a Qt layout, so its resizes
    // have to reach Layout() through eventFilter().
    m_pClient->installEventFilter(this);
    setCentralWidget(m_pClient);
    // Layout() uses the status bar and the busy indicator without a null test, so both have to
    // exist before the client area is first laid out.
    m_pStatusBar = new CStatusBar(m_pClient);
    m_pBusy = new CBusyProgressCtrl(m_pClient);
    CreateMenus();
    // The menu bar's own items (Capture, Upload) are kept up to date while the program idles.
    m_updateTimer.setInterval(250);
    QObject::connect(&m_updateTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    m_updateTimer.start();
    resize(900, 650);
}

// After a normal close this is the second call of CAlgorithm::Cleanup(), which therefore has to
// accept being called twice.
CCorvaneMainFrm::~CCorvaneMainFrm()
{
    // From here on, a resize of the client area no longer leads to Layout() while the window is
    // being taken apart.
    m_pClient->removeEventFilter(this);
    // Without a close first, the terminal still stops here, while this window can still take
    // the upload worker's last status texts.
    if (CAlgorithm* alg = GetAlgorithm())
        alg->Cleanup();
}

// With a null menu the item goes straight onto the menu bar. The id is the key in m_actions, so a
// second item with the same id would take the first one's place there, and the first would no
// longer be kept up to date.
QAction* CCorvaneMainFrm::AddCommand(QMenu* menu, const QString& text, UINT id)
{
    QAction* a = menu ? menu->addAction(text) : menuBar()->addAction(text);
    QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_actions[id] = a;
    return a;
}

void CCorvaneMainFrm::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    AddCommand(file, QStringLiteral("E&xit"), ID_APP_EXIT);

    QMenu* serial = menuBar()->addMenu(QStringLiteral("&Serial Port"));
    AddCommand(serial, QStringLiteral("&Connect"), ID_SERIAL_CONNECT);
    AddCommand(serial, QStringLiteral("&Disconnect"), ID_SERIAL_DISCONNECT);
    serial->addSeparator();
    AddCommand(serial, QStringLiteral("Con&figure"), ID_SERIAL_CONFIGURE);
    // Only a checkable item can show the tick that UpdateCommandUI() sets.
    AddCommand(serial, QStringLiteral("&Reconnect Automatically"), ID_SERIAL_AUTORECONNECT)->setCheckable(true);

    // Every menu has a key: Alt+O (Alt+C is Capture's).
    QMenu* command = menuBar()->addMenu(QStringLiteral("C&ommand"));
    AddCommand(command, QStringLiteral("&Abort"), ID_COMMAND_ABORT);

    AddCommand(nullptr, QStringLiteral("&Capture..."), ID_CAPTURE);
    AddCommand(nullptr, QStringLiteral("&Upload..."), ID_UPLOAD);

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    AddCommand(window, QStringLiteral("&Diagnostics"), ID_WINDOW_DIAGNOSTICS);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommand(help, QStringLiteral("&Help Topics"), ID_HELP_FINDER);
    help->addSeparator();
    AddCommand(help, QStringLiteral("&About Corvane..."), ID_APP_ABOUT);

    // The timer alone could leave an opened menu showing a state about 250 ms old, so each menu is
    // also refreshed just before it appears.
    for (QMenu* m : {file, serial, command, window, help})
        QObject::connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
}

QAction* CCorvaneMainFrm::Action(UINT id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Asks the terminal about each item. An empty optional leaves the item as it is, and before the
// terminal exists nothing changes.
void CCorvaneMainFrm::UpdateCommandUI()
{
    CAlgorithm* alg = GetAlgorithm();
    for (auto& [id, action] : m_actions) {
        if (!alg)
            continue;
        if (std::optional<bool> enabled = alg->CommandEnabled(id))
            action->setEnabled(*enabled);
        // setChecked() does not emit triggered, so bringing the tick up to date does not run the
        // command.
        if (std::optional<bool> checked = alg->CommandChecked(id))
            action->setChecked(*checked);
    }
}

LRESULT CCorvaneMainFrm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MAINFRAME_FINAL_CONSTRUCT:
        return OnFinalConstruct();
    case WM_FIT_COMMAND_PANEL:
        OnFitCommandPanel(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    case WM_COMMAND:
        return OnCommand(static_cast<UINT>(wParam)) ? 1 : 0;
    case WM_CLOSE:
        close();
        return 1;
    default:
        return 0;
    }
}

// Builds the frames once. A repeated message returns at the first test; otherwise new frames would
// replace the pointers and the session would be connected twice.
BOOL CCorvaneMainFrm::OnFinalConstruct()
{
    TRACE("CCorvaneMainFrm::OnFinalConstruct\n");
    if (m_pCommandFrame || m_pSerialFrame)
        return 1;
    m_pCommandFrame = new CSendCommandsFrame(m_pClient);
    m_pCommandFrame->setWindowTitle(QStringLiteral("Send Commands"));
    m_pCommandFrame->show();
    m_pSerialFrame = new CSerialPortFrame(m_pClient);
    m_pSerialFrame->setWindowTitle(QStringLiteral("Serial Port - Not Connected"));
    m_pSerialFrame->show();
    // The serial frame has to exist by now, because both its algorithm and the Session() handed to
    // the command panel come from it. Connecting before the two messages below means that reports
    // from the frames' start-up work already have a receiver.
    ConnectSession(m_pSerialFrame->Algorithm());
    m_pCommandFrame->CommandPanel()->SetLinks({Session(), this, [this] { FocusTerminal(); }});
    setWindowTitle(QStringLiteral("Corvane"));
    Layout();
    // The command frame's message is sent, so it is handled before the serial frame's, which is
    // posted and waits its turn.
    SendMsg(m_pCommandFrame, WM_SENDCOMMANDSFRAME_FINAL_CONSTRUCT, 0, 0);
    PostMsg(m_pSerialFrame, WM_SERIALFRAME_FINAL_CONSTRUCT, 0, 0);
    return 1;
}

void CCorvaneMainFrm::Layout()
{
    const QRect client = m_pClient->rect();
    const int L = client.left(), T = client.top(), R = client.left() + client.width(),
              B = client.top() + client.height();
    if (m_pCommandFrame && m_pSerialFrame) {
        // QRect counts both corner points as inside, so one pixel is taken off the right and the
        // bottom. In a client area 630 high, the corners (0,0) and (320,612) would give 321 by
        // 613; the frame gets 320 by 612 and ends just before the serial frame, which starts at x
        // = 320.
        m_pCommandFrame->SetFrameRect(QRect(QPoint(L, T), QPoint(L + kCommandFrameWidth, B - kStatusBandHeight))
                                          .adjusted(0, 0, -1, -1));
        m_pSerialFrame->SetFrameRect(QRect(QPoint(L + kCommandFrameWidth, T), QPoint(R, B - kStatusBandHeight))
                                         .adjusted(0, 0, -1, -1));
    }
    // The division drops the remainder: a width of 902 gives W = 225 and edges at 225, 450, 675
    // and 900, with the last 2 pixels in no pane.
    const int W = (R - L) / 4;
    m_pStatusBar->setGeometry(L, B - kStatusBandHeight, R - L, kStatusBandHeight);
    m_pStatusBar->SetPaneEdges({W, 2 * W, 3 * W, 4 * W});
    // With W = 225 the indicator runs from 227 to 450, inside the second pane. It is a sibling of
    // the status bar, not its child, so raise() keeps it in front.
    m_pBusy->setGeometry(W + 2, (B - T) - kStatusBandHeight, W - 2, kStatusBandHeight);
    m_pBusy->raise();
    m_pStatusBar->update();
    m_pBusy->update();
}

bool CCorvaneMainFrm::eventFilter(QObject* watched, QEvent* e)
{
    // The client area's size follows the window's; a minimised window is not laid out.
    if (watched == m_pClient && e->type() == QEvent::Resize && !isMinimized())
        Layout();
    return CMessageWindow<QMainWindow>::eventFilter(watched, e);
}

void CCorvaneMainFrm::moveEvent(QMoveEvent* e)
{
    CMessageWindow<QMainWindow>::moveEvent(e);
    if (!isMinimized())
        Layout();
}

// The window's own ids return true even without an application object, since they are known ids
// that just have nothing to act on. For other ids the terminal's answer is returned, or false when
// there is no terminal yet.
bool CCorvaneMainFrm::OnCommand(UINT id)
{
    CCorvaneApp* app = CCorvaneApp::Instance();
    switch (id) {
    case ID_APP_EXIT:
        if (app)
            app->OnAppExit();
        else
            close();
        return true;
    case ID_APP_ABOUT:
        if (app)
            app->OnAppAbout();
        return true;
    case ID_HELP_FINDER:
        if (app)
            app->OnHelpFinder();
        return true;
    case ID_WINDOW_DIAGNOSTICS:
        OnWindowDiagnostics();
        return true;
    default:
        break;
    }
    if (CAlgorithm* alg = GetAlgorithm())
        return alg->OnCommand(id);
    return false;
}

void CCorvaneMainFrm::OnWindowDiagnostics()
{
    CCorvaneApp* app = CCorvaneApp::Instance();
    if (!app)
        return;
    // This is a reference to the application's own settings, so what the dialog changes in it is
    // what gets used and saved below.
    QMBuildDlg::SDiagnosticsDlgParamaters& params = app->DiagnosticsParameters();
    if (QMBuildDlg::CDiagnosticsDlg::DisplayDialog(params, this) != 1)
        return;
    // The old log is closed before another is opened, as path or level may have changed; with
    // logging off it stays closed. The settings are written last, so a failure to save them is
    // reported to the new log.
    CDiagnostics::Cleanup();
    if (params.bLogDiagnostics)
        CDiagnostics::Initialize(params.strPath.toLocal8Bit().constData(), params.nLevel, 0);
    app->WriteDiagnosticsSettings();
}

// Takes the button's edges as screen y positions, as the status band's top is mapped to the screen
// too. For a button from 690 to 714 and a band at 700, the window grows by 14 + 24 / 2 = 26
// pixels, which leaves half a button of space. It never shrinks here.
void CCorvaneMainFrm::OnFitCommandPanel(int buttonTop, int buttonBottom)
{
    const int statusTop = m_pStatusBar->mapToGlobal(QPoint(0, 0)).y();
    if (buttonBottom > statusTop)
        resize(width(), height() + (buttonBottom - statusTop) + (buttonBottom - buttonTop) / 2);
}

void CCorvaneMainFrm::ConnectSession(CAlgorithm* terminal)
{
    CTerminalSession& session = terminal->Session();
    // The application is looked up at each call, so the session holds no pointer to it.
    session.SetStartDirectory([] {
        if (CCorvaneApp* app = CCorvaneApp::Instance())
            return app->StartDirectory();
        QString dir = QDir::currentPath();
        return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    });
    // The upload worker reports from its thread: these are safe from any thread.
    connect(&session, &CTerminalSession::statusText, this,
            [this](int pane, const QString& text) { SetStatusText(pane, text); }, Qt::DirectConnection);
    // A direct connection runs on the emitting thread, so StartBusy() and StopBusy() move over to
    // the window's thread themselves.
    connect(&session, &CTerminalSession::busyChanged, this,
            [this](bool busy) { busy ? StartBusy() : StopBusy(); }, Qt::DirectConnection);
    // The panel keeps its messages: it unlocks at WM_COMMAND_FINISHED and loads or clears its
    // tree at WM_COMMAND_SET_STATE.
    connect(&session, &CTerminalSession::commandFinished, this, [this] {
        // The value -1 unlocks the panel; the same message with zeros is the lock sent at
        // uploadStarted below.
        PostMsg(GetCommandPanel(), WM_COMMAND_FINISHED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
    }, Qt::DirectConnection);
    // With the default connection type the lambda runs on the window's thread, whichever thread
    // emits the signal.
    connect(&session, &CTerminalSession::commandFileReady, this,
            [this] { PostMsg(GetCommandPanel(), WM_COMMAND_SET_STATE, 1, 1); });
    connect(&session, &CTerminalSession::linkClosed, this,
            [this] { PostMsg(GetCommandPanel(), WM_COMMAND_SET_STATE, 0, 0); });
    // Locked until the worker's end: a command of the panel would reset the request and the
    // reply tree under the worker.
    connect(&session, &CTerminalSession::uploadStarted, this,
            [this] { SendMsg(GetCommandPanel(), WM_COMMAND_FINISHED, 0, 0); });
    connect(terminal, &CAlgorithm::focusCommandPanel, this, [this] { FocusCommandPanel(); });
}

CTerminalSession* CCorvaneMainFrm::Session()
{
    CAlgorithm* alg = GetAlgorithm();
    return alg ? &alg->Session() : nullptr;
}

void CCorvaneMainFrm::FocusCommandPanel()
{
    if (m_pCommandFrame)
        m_pCommandFrame->setFocus(Qt::TabFocusReason);
}

void CCorvaneMainFrm::FocusTerminal()
{
    if (m_pSerialFrame)
        m_pSerialFrame->setFocus(Qt::OtherFocusReason);
}

// Widgets may be touched only on their own thread. A call from another one is queued and comes
// back here on the window's thread, where it sets the text. The lambda keeps its own copy of the
// text, because the caller does not wait.
void CCorvaneMainFrm::SetStatusText(int pane, const QString& text)
{
    if (QThread::currentThread() != thread()) {
        QueueCall(this, [this, pane, text] { SetStatusText(pane, text); });
        return;
    }
    m_pStatusBar->SetText(pane, text);
}

void CCorvaneMainFrm::StartBusy()
{
    if (QThread::currentThread() != thread()) {
        QueueCall(this, [this] { StartBusy(); });
        return;
    }
    m_pBusy->StartBusy();
}

void CCorvaneMainFrm::StopBusy()
{
    if (QThread::currentThread() != thread()) {
        QueueCall(this, [this] { StopBusy(); });
        return;
    }
    m_pBusy->StopBusy();
}

CAlgorithm* CCorvaneMainFrm::GetAlgorithm() const
{
    return m_pSerialFrame ? m_pSerialFrame->Algorithm() : nullptr;
}

CCommandView* CCorvaneMainFrm::GetCommandPanel() const
{
    return m_pCommandFrame ? m_pCommandFrame->CommandPanel() : nullptr;
}

void CCorvaneMainFrm::changeEvent(QEvent* e)
{
    CMessageWindow<QMainWindow>::changeEvent(e);
    // Back in the window, typing goes to the instrument: the terminal display takes the focus,
    // wherever it was when the user switched away.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !m_bClosed)
        FocusTerminal();
}

void CCorvaneMainFrm::closeEvent(QCloseEvent* e)
{
    OnClose();
    e->accept();
}

void CCorvaneMainFrm::OnClose()
{
    if (m_bClosed)
        return;
    // Set before the clean-up, so a second close event that arrives meanwhile returns at once, and
    // changeEvent() stops moving the focus to the terminal.
    m_bClosed = true;
    TRACE("CCorvaneMainFrm::OnClose()\n");
    // Stopped first, so that UpdateCommandUI() no longer questions a terminal that is being
    // cleaned up.
    m_updateTimer.stop();
    CAlgorithm* alg = GetAlgorithm();
    if (alg)
        alg->Cleanup();
    if (CCorvaneApp* app = CCorvaneApp::Instance())
        app->Cleanup();
    // Logging ends after the terminal's clean-up, so messages from that step can still be written,
    // and this line has to come before the log is closed.
    CDiagnostics::Log("Corvane is shutting down.", 2);
    CDiagnostics::Cleanup();
    // The reader has been told to stop and released from the display; wait for it to end
    // rather than for a fixed time.
    if (alg && !alg->WaitForLinkEnd(CTerminalSession::kLinkEndWaitMs))
        TRACE("CCorvaneMainFrm::OnClose() - the serial reader did not end in time\n");
}
