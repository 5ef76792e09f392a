/*
 * Translates window messages, command ids and typed keys into calls on the terminal session, and
 * the session's signals into title texts and display lines. The constructor only wires callbacks;
 * the session start, the display and the first connect request follow when
 * WM_ALGORITHM_FINAL_CONSTRUCT arrives. Received bytes do not pass through WindowProc here: the
 * session hands them to the display sink, which queues them in the edit control. Menu and key
 * commands meet in OnCommand, which asks CommandEnabled before it runs a handler.
 */
#include "Algorithm.h"

#include "CorvaneEdit.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "terminal/res/resource.h"
#include "terminal/serial/ConfigureSerialPort.h"
#include "terminal/upload/UploadDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QResizeEvent>
#include <mutex>

using QMUtility::CDiagnostics;

namespace {
// Guards both runners below. Callers copy a runner under the lock and call the copy after
// releasing it, so no modal dialog runs with the mutex held and a runner may call a setter without
// deadlock.
std::mutex g_runnerMutex;
CAlgorithm::ConfigureRunner g_configureRunner;
CAlgorithm::UploadDialogRunner g_uploadDialogRunner;
} // namespace

void CAlgorithm::SetConfigureRunner(ConfigureRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    g_configureRunner = std::move(runner);
}

void CAlgorithm::SetUploadDialogRunner(UploadDialogRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    g_uploadDialogRunner = std::move(runner);
}

// Called on the reader thread, so it must not touch the widget's text: QueueReceived appends to a
// locked inbox and posts a message for the GUI thread. The pointer is not tested, so pDisplay has
// to be set before the session gets the sink.
void CAlgorithm::DisplaySink::OnReceivedBytes(const char* data, std::size_t n) { pDisplay->QueueReceived(data, n); }

CAlgorithm::CAlgorithm(QWidget* parent) : CMessageWindow<QWidget>(parent)
{
    setObjectName(QStringLiteral("CAlgorithm"));
    setFocusPolicy(Qt::StrongFocus);
    m_session.SetUploadOptions([this](CUploadParameters& parameters, int) { return RunUploadDialog(parameters); });
    connect(&m_session, &CTerminalSession::linkOpened, this, [this] {
        // The port index counts from 0 and the title from 1: index 2 shows as "COMM 3".
        QString com = QString::number(m_session.PortIndex() + 1);
        // Where the link knows its device, it follows the COM number.
        if (const QString device = m_session.LinkDevicePath(); !device.isEmpty())
            com += QStringLiteral(" (%1)").arg(device);
        SetFrameTitle(QStringLiteral("Serial Port - COMM %1, Baud Rate %2").arg(com).arg(m_session.BaudRate()));
    });
    connect(&m_session, &CTerminalSession::linkClosed, this,
            [this] { SetFrameTitle(QStringLiteral("Serial Port - Not Connected")); });
    connect(&m_session, &CTerminalSession::linkLost, this, [this](const QString& device, bool waiting) {
        ShowLinkLine(waiting ? QStringLiteral("-- The device %1 is gone; waiting for it to return --").arg(device)
                             : QStringLiteral("-- The device %1 is gone --").arg(device));
    });
    connect(&m_session, &CTerminalSession::linkBack, this,
            [this](const QString& device) { ShowLinkLine(QStringLiteral("-- The device %1 is back --").arg(device)); });
}

// The body runs before the members and the child widgets are destroyed, so the session shuts down
// while the sink and the display still exist.
CAlgorithm::~CAlgorithm() { Cleanup(); }

// Returns nonzero for a handled message. WM_COMMAND gives 1 even when the command is disabled,
// because OnCommand reports only whether it knows the id.
LRESULT CAlgorithm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ALGORITHM_FINAL_CONSTRUCT:
        OnFinalConstruct();
        return 1;
    case WM_TERMINAL_KEY:
        OnTerminalKey(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    case WM_COMMAND:
        return OnCommand(static_cast<UINT>(wParam)) ? 1 : 0;
    default:
        return 0;
    }
}

void CAlgorithm::OnFinalConstruct()
{
    TRACE("CAlgorithm::OnFinalConstruct\n");
    if (!m_session.Start()) {
        CDiagnostics::Log("Failed to instantiate the CCommandParserXML.", 0);
        AfxMessageBox(QStringLiteral("Corvane cannot contiuue - failed to create the command processor."),
                      MB_ICONSTOP);
        // Posted rather than sent, so this handler returns before the close is processed.
        // m_bConstructed stays false and there is no display, a state the null tests on
        // m_pDisplayWnd allow for.
        PostMsg(window(), WM_CLOSE, 0, 0);
        return;
    }
    const SSerialPortSettings settings = ReadSerialPortSettings();
    m_session.SetPort(settings.nPortIndex, settings.nBaudRate, settings.strDevice);
    m_session.SetAutoReconnect(settings.bAutoReconnect);

    m_pDisplayWnd = new CCorvaneEdit(this, this, kDisplayControlId, QStringLiteral("CorvaneterminalDisplay"));
    m_pDisplayWnd->setGeometry(rect());
    m_pDisplayWnd->show();
    // The sink gets its display before the session gets the sink, and both precede the connect
    // command posted below, so the first byte already has somewhere to go.
    m_displaySink.pDisplay = m_pDisplayWnd;
    m_session.SetReceivedSink(&m_displaySink);

    // A single -1 is enough to count as unconfigured: baud rate 9600 with port index -1 asks for
    // the configuration, not a connection.
    const bool configured = settings.nBaudRate != -1 && settings.nPortIndex != -1;
    PostMsg(window(), WM_COMMAND, configured ? ID_SERIAL_CONNECT : ID_SERIAL_CONFIGURE, 0);
    m_bConstructed = true;
    m_pDisplayWnd->setFocus();
}

// May run before the display exists. Nothing is lost then, since OnFinalConstruct sizes the
// display to the current rectangle itself.
void CAlgorithm::resizeEvent(QResizeEvent* e)
{
    CMessageWindow<QWidget>::resizeEvent(e);
    if (m_pDisplayWnd)
        m_pDisplayWnd->setGeometry(rect());
}

// Focus is passed on to the display, which sends typed characters back as WM_TERMINAL_KEY.
void CAlgorithm::focusInEvent(QFocusEvent* e)
{
    CMessageWindow<QWidget>::focusInEvent(e);
    if (!m_bConstructed) {
        TRACE("CAlgorithm::OnSetFocus() - called too early!!!\n");
        return;
    }
    if (m_pDisplayWnd)
        m_pDisplayWnd->setFocus();
}

void CAlgorithm::SetFrameTitle(const QString& title)
{
    if (QWidget* frame = parentWidget())
        frame->setWindowTitle(title);
    else
        setWindowTitle(title);
}

void CAlgorithm::ShowLinkLine(const QString& line)
{
    if (m_pDisplayWnd)
        m_pDisplayWnd->AddLocalLine(line);
}

// Character 9 moves the focus and is not sent to the instrument; Shift+Tab arrives as 9 too. Other
// values from the display lie within 0 to 255, so the cast keeps the byte.
void CAlgorithm::OnTerminalKey(int character, int controlId)
{
    TRACE("\n\tEdit %d received Key %d.\n", controlId, character);
    if (character == 9)
        emit focusCommandPanel();
    else
        m_session.SendKey(static_cast<char>(character));
}

// The empty result differs from false: OnCommand blocks only on an explicit false. Without a link,
// Disconnect and Configure give the empty result here and therefore still run.
std::optional<bool> CAlgorithm::CommandEnabled(UINT id) const
{
    using Action = CTerminalSession::Action;
    const bool linked = m_session.Link() != nullptr;
    switch (id) {
    case ID_EDIT_PASTE: return m_session.Allows(Action::Paste);
    case ID_UPLOAD: return m_session.Allows(Action::Upload);
    case ID_SERIAL_CONNECT: return m_session.Allows(Action::Connect);
    case ID_SERIAL_DISCONNECT: return linked ? std::optional<bool>(m_session.Allows(Action::Disconnect)) : std::nullopt;
    case ID_SERIAL_CONFIGURE: return linked ? std::optional<bool>(m_session.Allows(Action::Configure)) : std::nullopt;
    case ID_COMMAND_ABORT:
    case ID_CAPTURE:
    case ID_SERIAL_AUTORECONNECT:
    case ID_EDIT_COPY:
    case ID_EDIT_CUT: return true;
    default: return std::nullopt;
    }
}

std::optional<bool> CAlgorithm::CommandChecked(UINT id) const
{
    if (id == ID_SERIAL_AUTORECONNECT)
        return m_session.AutoReconnect();
    return std::nullopt;
}

// Picks the handler first and runs it after the switch, so every known id passes the same enable
// test. ID_EDIT_CUT has an empty handler: the id counts as known, but nothing happens.
bool CAlgorithm::OnCommand(UINT id)
{
    std::function<void()> handler;
    switch (id) {
    case ID_SERIAL_CONNECT: handler = [this] { m_session.Connect(); }; break;
    case ID_SERIAL_DISCONNECT: handler = [this] { m_session.Disconnect(); }; break;
    case ID_SERIAL_CONFIGURE: handler = [this] { OnConfigure(); }; break;
    case ID_SERIAL_AUTORECONNECT: handler = [this] { OnAutoReconnect(); }; break;
    case ID_CAPTURE: handler = [this] { m_session.OnCapture(); }; break;
    case ID_UPLOAD: handler = [this] { m_session.StartUpload(); }; break;
    case ID_COMMAND_ABORT: handler = [this] { m_session.Abort(); }; break;
    case ID_EDIT_COPY: handler = [this] { if (m_pDisplayWnd) SendMsg(m_pDisplayWnd, WM_COPY, 0, 0); }; break;
    case ID_EDIT_CUT: handler = [] {}; break;
    case ID_EDIT_PASTE: handler = [this] { OnEditPaste(); }; break;
    default: return false;
    }
    // A disabled command is not run, whether it came from the menu, a key or a message.
    if (CommandEnabled(id) != std::optional<bool>(false))
        handler();
    return true;
}

// The locals start with the session's current values and are overwritten by the runner or from the
// dialog. Cancelling returns before anything is applied or stored.
void CAlgorithm::OnConfigure()
{
    int port = m_session.PortIndex(), baud = m_session.BaudRate();
    QString device = m_session.Device();
    ConfigureRunner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = g_configureRunner;
    }
    if (runner) {
        if (!runner(this, port, baud, device))
            return;
    } else {
        CConfigureSerialPort dlg(this, port, baud, device);
        if (dlg.exec() != QDialog::Accepted)
            return;
        port = dlg.PortIndex();
        baud = dlg.BaudRate();
        device = dlg.Device();
    }
    // Applied first and stored second, so a failed write is only logged and the new values still
    // hold in the session. The braces below take the baud rate before the port, the reverse of
    // this call; both are ints, so a swap would compile unnoticed.
    m_session.Reconfigure(port, baud, device);
    if (!WriteSerialPortSettings({baud, port, device, m_session.AutoReconnect()}))
        CDiagnostics::Log("Failed to write the serial port settings to Corvane.ini.", 0);
}

void CAlgorithm::OnAutoReconnect()
{
    const bool on = !m_session.AutoReconnect();
    if (!WriteAutoReconnect(on))
        CDiagnostics::Log("Failed to write the serial port settings to Corvane.ini.", 0);
    // Reached after a failed write as well: the switch then takes effect in the session without
    // being stored.
    m_session.SetAutoReconnect(on);
}

void CAlgorithm::OnEditPaste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!m_session.Link() || !data || !data->hasText())
        return;
    QString text = data->text();
    if (text.isEmpty())
        return;
    // Clipboard text here ends its lines in "\n"; the instrument expects the "\r\n" that a
    // Windows clipboard holds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Folding pairs to "\n" first keeps them from being doubled: "a\r\nb\nc" becomes "a\nb\nc",
    // then "a\r\nb\r\nc". Without that step "\r\n" would turn into "\r\r\n". A lone "\r" stays as
    // it is.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_session.SendPaced(text.toLatin1());
}

// Called by the session through the callback set in the constructor. Runner and dialog work on the
// caller's parameters directly, so nothing is copied back here.
bool CAlgorithm::RunUploadDialog(CUploadParameters& parameters)
{
    UploadDialogRunner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = g_uploadDialogRunner;
    }
    if (runner)
        return runner(this, parameters);
    const CInstrumentIdentity& id = m_session.Identification().Identity();
    CUploadDialog dlg(&parameters, this, QString::fromLocal8Bit(id.szDeviceType), QString::fromLocal8Bit(id.szSerialNumber));
    return dlg.exec() == QDialog::Accepted;
}
