#include "Algorithm.h"

#include "CorvaneEdit.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "support/CorvaneSettings.h"
#include "support/Diagnostics.h"
#include "support/ThreadBase.h"
#include "terminal/res/resource.h"
#include "terminal/serial/ConfigureSerialPort.h"
#include "terminal/serial/DeviceWatcher.h"
#include "terminal/upload/UploadDialog.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QResizeEvent>
#include <cstring>
#include <new>

using QMUtility::CDiagnostics;

namespace {
// Posted to the window by the ending upload worker when a device that came back while the
// upload ended is still waiting for its identification.
constexpr UINT WM_IDENTIFY_AFTER_UPLOAD = WM_USER + 1201;

std::mutex g_runnerMutex;
CAlgorithm::ConfigureRunner g_configureRunner;
CAlgorithm::UploadDialogRunner g_uploadDialogRunner;

bool RunConfigureDialog(QWidget* parent, int& portIndex, int& baudRate, QString& device)
{
    {
        std::lock_guard lock(g_runnerMutex);
        if (g_configureRunner)
            return g_configureRunner(parent, portIndex, baudRate, device);
    }
    CConfigureSerialPort dlg(parent, portIndex, baudRate, device);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    portIndex = dlg.PortIndex();
    baudRate = dlg.BaudRate();
    device = dlg.Device();
    return true;
}
} // namespace

namespace {
QString WorkingDirectory()
{
    QString dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
} // namespace

QString ITerminalHost::StartDirectory() { return WorkingDirectory(); }

void CAlgorithm::SetUploadDialogRunner(UploadDialogRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    g_uploadDialogRunner = std::move(runner);
}

void CAlgorithm::SetConfigureRunner(ConfigureRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    g_configureRunner = std::move(runner);
}

CAlgorithm::CAlgorithm(QWidget* parent, ITerminalHost* host)
    : CMessageWindow<QWidget>(parent),
      m_pHost(host),
      m_identification([this] { return m_pHost ? m_pHost->StartDirectory() : WorkingDirectory(); },
                       nullptr),
      m_capture(
          [this](const QString& text) {
              if (m_pHost)
                  m_pHost->SetStatusText(3, text);
          },
          [this] { m_bDisplayCharacters = true; })
{
    setObjectName(QStringLiteral("CAlgorithm"));
    m_uploadStatus.pHost = host;
    m_uploadStatus.pLinkLost = &m_bLinkLost;
    setFocusPolicy(Qt::StrongFocus);
    m_pasteTimer.setTimerType(Qt::PreciseTimer);
    m_pasteTimer.setInterval(kPastePauseMs);
    QObject::connect(&m_pasteTimer, &QTimer::timeout, this, [this] { SendPastedCharacter(); });
}

CAlgorithm::~CAlgorithm()
{
    Cleanup();
    const bool readerEnded = WaitForLinkEnd(kLinkEndWaitMs);
    ReleaseUploadWorker();
    if (readerEnded) {
        m_pLink.reset();
        m_pProcessor.reset();
    } else {
        // A reader that did not end may still be inside the link or the processor: leave
        // both to it rather than free them under it.
        CDiagnostics::Log("The serial reader did not end; the link is abandoned.", 0);
        (void)m_pLink.release();
        (void)m_pProcessor.release();
    }
}

LRESULT CAlgorithm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ALGORITHM_FINAL_CONSTRUCT:
        OnFinalConstruct();
        return 1;
    case WM_SERIAL_LINK_STATUS:
        OnSerialLinkStatus(wParam, lParam);
        return 1;
    case WM_SERIAL_LINK_LOST:
        OnSerialLinkLost(static_cast<int>(lParam));
        return 1;
    case WM_IDENTIFY_AFTER_UPLOAD:
        if (m_bIdentifyAfterUpload.exchange(false) && !m_bCleanedUp && m_pLink && m_pLink->IsPortOpen()) {
            m_bLinkLost = false;
            IdentifyInstrument();
        }
        return 1;
    case WM_TERMINAL_KEY:
        OnTerminalKey(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    case WM_COMMAND_PROCESSOR_REPORT:
        return OnCommandProcessorReport(wParam, lParam);
    case WM_UPLOAD_OPTIONS_DIALOG:
        return OnUploadOptionsDialog(wParam, lParam);
    case WM_COMMAND:
        return OnCommand(static_cast<UINT>(wParam)) ? 1 : 0;
    default:
        return 0;
    }
}

void CAlgorithm::OnFinalConstruct()
{
    TRACE("CAlgorithm::OnFinalConstruct\n");
    if (!CreateCommandProcessor()) {
        CDiagnostics::Log("Failed to instantiate the CCommandParserXML.", 0);
        AfxMessageBox(QStringLiteral("Corvane cannot contiuue - failed to create the command processor."),
                      MB_ICONSTOP);
        if (m_pHost)
            PostMsg(m_pHost->MainWindow(), WM_CLOSE, 0, 0);
        return;
    }

    const SSerialPortSettings settings = ReadSerialPortSettings();
    m_nBaudRate = settings.nBaudRate;
    m_nPortIndex = settings.nPortIndex;
    m_strDevice = settings.strDevice;
    m_bAutoReconnect = settings.bAutoReconnect;

    m_pLink = CreateSerialLink(0);
    m_pProcessor->SetLink(m_pLink.get());
    CreateDisplay();
    if (m_pLink)
        m_pLink->SetOwner(this);

    const bool configured = m_nBaudRate != -1 && m_nPortIndex != -1;
    if (m_pHost)
        PostMsg(m_pHost->MainWindow(), WM_COMMAND, configured ? ID_SERIAL_CONNECT : ID_SERIAL_CONFIGURE, 0);

    Layout();
    m_bConstructed = true;
    if (m_pDisplayWnd)
        m_pDisplayWnd->setFocus();
}

bool CAlgorithm::CreateCommandProcessor()
{
    if (m_pProcessor)
        return true;
    try {
        m_pProcessor = std::make_unique<CCommandProcessor>(this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    QObject* panel = m_pHost ? m_pHost->CommandPanel() : nullptr;
    m_pProcessor->SetCommandPanel(panel);
    m_identification.SetCommandPanel(panel);
    m_pProcessor->SetIdentificationHandler([this](BOOL success) {
        // The parser is done once the command has ended, so its tree stays as it is.
        m_identification.OnIdentification(success, &m_pProcessor->Parser());
    });
    m_pProcessor->SetAbortHandler([] { UploadParameters().m_bCancel = 1; });
    m_processorSink.pProcessor = m_pProcessor.get();
    IReceivedCharSink* expected = nullptr;
    m_pCommandProcessor.compare_exchange_strong(expected, &m_processorSink);
    return true;
}

void CAlgorithm::SetCommandProcessor(IReceivedCharSink* processor)
{
    if (!processor && m_pProcessor && !m_bCleanedUp)
        processor = &m_processorSink;
    m_pCommandProcessor.store(processor);
}

void CAlgorithm::CreateDisplay()
{
    m_pDisplayWnd = new CCorvaneEdit(this, this, kDisplayControlId, QStringLiteral("CorvaneterminalDisplay"));
    m_pDisplayWnd->setGeometry(0, 0, width(), height());
    m_pDisplayWnd->show();
    std::lock_guard lock(m_displayMutex);
    m_pDisplay = m_pDisplayWnd;
}

void CAlgorithm::Layout()
{
    if (m_pDisplayWnd)
        m_pDisplayWnd->setGeometry(rect());
    update();
}

void CAlgorithm::resizeEvent(QResizeEvent* e)
{
    CMessageWindow<QWidget>::resizeEvent(e);
    Layout();
}

void CAlgorithm::focusInEvent(QFocusEvent* e)
{
    TRACE("CAlgorithm::OnSetFocus()\n");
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

void CAlgorithm::OnSerialLinkStatus(WPARAM, LPARAM status)
{
    if (status) {
        QString com = QString::number(m_nPortIndex + 1);
        // Where the link knows its device, it follows the COM number.
        if (m_pLink) {
            const std::string device = m_pLink->DevicePath();
            if (!device.empty())
                com += QStringLiteral(" (%1)").arg(QString::fromStdString(device));
        }
        SetFrameTitle(QStringLiteral("Serial Port - COMM %1, Baud Rate %2").arg(com).arg(m_nBaudRate));
        if (m_bReconnecting) {
            m_bReconnecting = false;
            if (m_pLink)
                m_pLink->SetQuietOpen(false);
            ShowLinkLine(QStringLiteral("-- The device %1 is back --").arg(m_strLostDevice));
            if (m_pHost)
                m_pHost->SetStatusText(0, QStringLiteral("Device back"));
        }
        // An upload runs (cut short by a loss and still closing its file, or started before
        // the link opened): the instrument is asked who it is once that is done, so the two
        // do not share the command and the line.
        if (CommandFlags().load() & CMDFLAG_UPLOAD_RUNNING) {
            m_bIdentifyAfterUpload = true;
            // Unless it let go just now, before it could see the request.
            if ((CommandFlags().load() & CMDFLAG_UPLOAD_RUNNING) || !m_bIdentifyAfterUpload.exchange(false))
                return;
        }
        m_bLinkLost = false;
        IdentifyInstrument();
    } else {
        DropPaste();  // nothing is left to go out on a link that ended
        SetFrameTitle(QStringLiteral("Serial Port - Not Connected"));
        if (m_pHost)
            PostMsg(m_pHost->CommandPanel(), WM_COMMAND_SET_STATE, 0, 0);
        // A lost device is waited for; after a reopen that failed (not quite back yet, or
        // taken by another program), until something changes or the next poll.
        if (m_bReconnecting || (m_bLinkLost && m_bAutoReconnect))
            StartWatching(!m_bReconnecting);
    }
}

void CAlgorithm::IdentifyInstrument()
{
    // Who is there: the HardwareData reply (report 201) or its absence decides.
    ExecuteCommand("GetHD\r\n", "HardwareData", REPORT_IDENTIFICATION);
}

void CAlgorithm::ShowLinkLine(const QString& line)
{
    if (m_pDisplayWnd)
        m_pDisplayWnd->AddLocalLine(line);
}

void CAlgorithm::OnSerialLinkLost(int error)
{
    if (m_bCleanedUp)
        return;
    const bool reconnect = m_bAutoReconnect;
    if (!m_bReconnecting) {
        m_strLostDevice = m_pLink ? QString::fromStdString(m_pLink->DevicePath()) : QString();
        ShowLinkLine(reconnect ? QStringLiteral("-- The device %1 is gone; waiting for it to return --").arg(m_strLostDevice)
                               : QStringLiteral("-- The device %1 is gone --").arg(m_strLostDevice));
    }
    // The pane is narrow: the display's line names the device.
    if (m_pHost)
        m_pHost->SetStatusText(0, reconnect ? QStringLiteral("Device gone; waiting for it") : QStringLiteral("Device gone"));
    CDiagnostics::Log(QStringLiteral("The device %1 is gone (%2).")
                          .arg(m_strLostDevice, QString::fromLocal8Bit(std::strerror(error)))
                          .toLocal8Bit()
                          .constData(),
                      2);
    m_bLinkLost = true;
    // Nothing more will answer the command that waits: it ends now, not at its time-out. An
    // upload sees the loss at its next look (Closing) and closes its file.
    if (m_pProcessor)
        m_pProcessor->EndCommandOnLinkLoss();
}

void CAlgorithm::StartWatching(bool checkNow)
{
    if (m_bCleanedUp || !m_pLink)
        return;
    const std::string path = m_strLostDevice.toStdString();
    if (path.empty())
        return;
    if (!m_pWatcher)
        m_pWatcher = std::make_unique<CDeviceWatcher>([this] { OnDeviceReturned(); });
    m_bReconnecting = true;
    m_pWatcher->Start(path, checkNow);
}

void CAlgorithm::StopWatching()
{
    if (m_pWatcher)
        m_pWatcher->Stop();
    m_bReconnecting = false;
}

void CAlgorithm::OnDeviceReturned()
{
    if (m_bCleanedUp || !m_pLink || !m_bReconnecting)
        return;
    // The reader of the lost link posted its end as its last act; it is gone in a moment.
    if (!m_pLink->WaitForEnd(kLinkEndWaitMs))
        return;
    // A reopen that fails (the device still settling, taken by another program) is logged
    // and waited on again, without a box for the user to dismiss.
    m_pLink->SetQuietOpen(true);
    Connect();
}

void CAlgorithm::OnReceivedChar(char c)
{
    // 1. The display. The reader never waits for the window: the character is queued in
    // order and the GUI thread inserts it at its own pace (a reader held up by a busy window
    // would let the line's input buffer overflow).
    if (m_bDisplayCharacters.load(std::memory_order_relaxed)) {
        std::lock_guard lock(m_displayMutex);
        if (m_pDisplay)
            m_pDisplay->QueueReceived(c);
    }
    // 2. The command processor, while a command is in progress.
    if (CommandFlags().load() & CMDFLAG_IN_PROGRESS) {
        if (IReceivedCharSink* processor = m_pCommandProcessor.load())
            processor->ProcessCharacter(c);
    }
    // 3. The capture, while capturing or ending; every byte, shown or not.
    if (m_capture.GetState() != CCapture::Off)
        m_capture.AddCaptureChar(c);
}

void CAlgorithm::OnTerminalKey(int character, int controlId)
{
    TRACE("\n\tEdit %d received Key %d.\n", controlId, character);
    // During a paste a typed character waits its turn behind the pasted text.
    if (Pasting() && character != 9) {
        m_pasteQueue += character == 13 ? QByteArray("\r\n") : QByteArray(1, static_cast<char>(character));
        return;
    }
    // A key typed while an upload's command goes out follows that command.
    auto hold = m_pProcessor ? m_pProcessor->HoldCommandText() : std::unique_lock<std::mutex>();
    switch (character) {
    case 13:
        if (m_pLink)
            m_pLink->SendString("\r\n", m_nEnterPause);
        break;
    case 9:
        if (m_pHost)
            m_pHost->FocusCommandPanel();
        break;
    default:
        if (m_pLink)
            m_pLink->SendChar(static_cast<char>(character));
        break;
    }
}

std::optional<bool> CAlgorithm::CommandEnabled(UINT id) const
{
    const bool idle = CommandFlags().load() == 0;
    switch (id) {
    case ID_EDIT_PASTE:
        return idle;
    case ID_UPLOAD:
        // Abort clears the flags at once, but the worker may still be ending.
        return idle && !UploadRunning() && !Pasting();
    case ID_SERIAL_CONNECT:
        return m_pLink && !m_pLink->IsPortOpen() && idle && !m_bReconnecting;
    case ID_SERIAL_DISCONNECT:
        if (!m_pLink)
            return std::nullopt;
        // Disconnect also ends the wait for a lost device.
        return m_pLink->IsPortOpen() != FALSE || m_bReconnecting;
    case ID_SERIAL_CONFIGURE:
        if (!m_pLink)
            return std::nullopt;
        return m_pLink->IsPortOpen() == FALSE;
    case ID_COMMAND_ABORT:
    case ID_CAPTURE:
    case ID_SERIAL_AUTORECONNECT:
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
        return true;
    default:
        return std::nullopt;
    }
}

std::optional<bool> CAlgorithm::CommandChecked(UINT id) const
{
    if (id == ID_SERIAL_AUTORECONNECT)
        return m_bAutoReconnect;
    return std::nullopt;
}

bool CAlgorithm::OnCommand(UINT id)
{
    using Handler = void (CAlgorithm::*)();
    Handler handler = nullptr;
    switch (id) {
    case ID_SERIAL_CONNECT: handler = &CAlgorithm::OnConnect; break;
    case ID_SERIAL_DISCONNECT: handler = &CAlgorithm::OnDisconnect; break;
    case ID_SERIAL_CONFIGURE: handler = &CAlgorithm::OnConfigure; break;
    case ID_SERIAL_AUTORECONNECT: handler = &CAlgorithm::OnAutoReconnect; break;
    case ID_CAPTURE: handler = &CAlgorithm::OnCapture; break;
    case ID_UPLOAD: handler = &CAlgorithm::OnUpload; break;
    case ID_COMMAND_ABORT: handler = &CAlgorithm::OnCommandAbort; break;
    case ID_EDIT_COPY: handler = &CAlgorithm::OnEditCopy; break;
    case ID_EDIT_CUT: handler = &CAlgorithm::OnEditCut; break;
    case ID_EDIT_PASTE: handler = &CAlgorithm::OnEditPaste; break;
    default: return false;
    }
    // A disabled command is not run, whether it came from the menu, a key or a message.
    if (CommandEnabled(id) == std::optional<bool>(false))
        return true;
    (this->*handler)();
    return true;
}

void CAlgorithm::OnConnect()
{
    TRACE("CAlgorithm::OnConnect()\n");
    // The user's own connection: a failure is shown, and nothing is waited for.
    StopWatching();
    m_bLinkLost = false;
    if (m_pLink)
        m_pLink->SetQuietOpen(false);
    Connect();
}

void CAlgorithm::Connect()
{
    if (!m_pLink)
        return;
    m_pLink->SetPort(m_nPortIndex, m_nBaudRate);
    m_pLink->SetDevice(m_strDevice.toStdString());
    m_pLink->StartThread();
}

void CAlgorithm::OnDisconnect()
{
    TRACE("CAlgorithm::OnDisconnect()\n");
    // The user's choice: a device that returns later is left alone.
    if (m_bReconnecting && m_pHost)
        m_pHost->SetStatusText(0, QString());
    StopWatching();
    m_bLinkLost = false;
    // Nothing answers an upload's commands on a closed link: it ends as by Abort, with
    // what it has, rather than wait out every block's time-out.
    if (CommandFlags().load() & CMDFLAG_UPLOAD_RUNNING)
        UploadParameters().m_bCancel = 1;
    EndCutLine();
    if (m_pLink)
        m_pLink->RequestStop();
}

void CAlgorithm::OnAutoReconnect()
{
    m_bAutoReconnect = !m_bAutoReconnect;
    if (!WriteAutoReconnect(m_bAutoReconnect))
        CDiagnostics::Log("Failed to write the serial port settings to Corvane.ini.", 0);
    if (!m_bAutoReconnect && m_bReconnecting) {
        StopWatching();
        if (m_pHost)
            m_pHost->SetStatusText(0, QStringLiteral("Device gone"));
    } else if (m_bAutoReconnect && m_bLinkLost && m_pLink && !m_pLink->IsPortOpen()) {
        StartWatching();
    }
}

void CAlgorithm::OnConfigure()
{
    TRACE("CAlgorithm::OnConfigure()\n");
    int port = m_nPortIndex, baud = m_nBaudRate;
    QString device = m_strDevice;
    if (!RunConfigureDialog(this, port, baud, device))
        return;
    StopWatching();
    m_bLinkLost = false;
    EndCutLine();
    // The old connection ends before the new one starts on the same link object.
    if (m_pLink) {
        m_pLink->RequestStop();
        m_pLink->WaitForEnd(kLinkEndWaitMs);
    }
    m_nPortIndex = port;
    m_nBaudRate = baud;
    m_strDevice = device;
    if (!WriteSerialPortSettings({m_nBaudRate, m_nPortIndex, m_strDevice, m_bAutoReconnect}))
        CDiagnostics::Log("Failed to write the serial port settings to Corvane.ini.", 0);
    OnConnect();
}

void CAlgorithm::OnCapture()
{
    TRACE("CAlgorithm::OnCapture()\n");
    m_capture.OnCapture();
}

void CAlgorithm::OnUpload()
{
    // The previous worker has ended before the parameters it reads are reset; one still
    // ending (Upload... is disabled meanwhile) is never waited for here, nor abandoned.
    if (UploadRunning()) {
        TRACE("CAlgorithm::OnUpload - the previous upload is still ending\n");
        return;
    }
    m_pUploadThread.reset();
    TRACE("Initializeing upload parameters\n");
    UploadParameters().Initialize();
    TRACE("Setting the upload parameters\n");
    // The upload owns the command from here, before its worker runs: the window sees it
    // at once (the panel's lock, an identification when the link opens meanwhile).
    CommandFlags() = CMDFLAG_UPLOAD_RUNNING;
    std::unique_ptr<QMSockets::CThreadBase> worker;
    if (m_uploadFactory)
        worker = m_uploadFactory();
    else if (m_pProcessor && !m_bCleanedUp)
        worker.reset(new (std::nothrow) CUploadThread(&UploadParameters(), &m_pProcessor->Request(), this, &m_uploadStatus));
    if (!worker) {
        CDiagnostics::Log("Failed to allocate memory for the upload.", 0);
    } else if (!worker->StartThread()) {
        CDiagnostics::LogError("Failed to start the upload thread.", QMUtility::GetLastError(), 0);
    } else {
        m_pUploadThread = std::move(worker);
        // The panel is locked until the worker's WM_COMMAND_FINISHED: a command of its own
        // would reset the request and the reply tree under the worker.
        if (m_pHost)
            SendMsg(m_pHost->CommandPanel(), WM_COMMAND_FINISHED, 0, 0);
        return;
    }
    CommandFlags() = 0;
    if (m_pHost)
        m_pHost->SetStatusText(0, QStringLiteral("Failed to start upload."));
}

void CAlgorithm::ReleaseUploadWorker()
{
    if (!m_pUploadThread)
        return;
    // A thread object is deleted only once its thread has ended; one that does not end in
    // time is left alone rather than deleted under its running thread.
    if (m_pUploadThread->WaitForEnd(kLinkEndWaitMs)) {
        m_pUploadThread.reset();
    } else {
        CDiagnostics::Log("The upload thread did not end; its object is abandoned.", 0);
        (void)m_pUploadThread.release();
    }
}

void CAlgorithm::OnCommandAbort()
{
    TRACE("CAlgorithm::OnCommandAbort()\n");
    DropPaste();  // the rest of a paste is not sent after the instrument was stopped
    if (m_pProcessor)
        m_pProcessor->OnCommandAbort();
}

BOOL CAlgorithm::ExecuteCommand(const char* text, const char* targetName, int reportCode,
                                const char* smartTargetName, std::unique_ptr<CXMLSmartNode> smartNode,
                                const std::atomic<int>* cancel)
{
    // Without its device a command could only wait for its time-out.
    if (!m_pProcessor || m_bCleanedUp || m_bLinkLost)
        return FALSE;
    return m_pProcessor->ExecuteCommand(text, targetName, reportCode, smartTargetName, std::move(smartNode), cancel);
}

BOOL CAlgorithm::ExecuteCommandString(const QString& text)
{
    // The upload worker owns the request while it runs; a lost device takes nothing.
    if (!m_pProcessor || m_bCleanedUp || m_bLinkLost || UploadRunning() ||
        (CommandFlags().load() & CMDFLAG_UPLOAD_RUNNING))
        return FALSE;
    if (!m_pProcessor->ExecuteCommandString(text, false))
        return FALSE;
    // The line goes out like a paste, 20 ms after each character from the window's timer: a
    // long value (a comment, a site name) would hold the window for seconds otherwise.
    QueuePaced(text.toUtf8());
    return TRUE;
}

void CAlgorithm::InterruptInstrument()
{
    if (m_pProcessor && !m_bCleanedUp)
        m_pProcessor->InterruptInstrument();
}

LRESULT CAlgorithm::OnCommandProcessorReport(WPARAM wParam, LPARAM lParam)
{
    // A report that arrives during the shutdown starts nothing (no identification, no box).
    if (!m_pProcessor || m_bCleanedUp)
        return 1;
    return m_pProcessor->OnCommandProcessorReport(wParam, lParam);
}

LRESULT CAlgorithm::OnUploadOptionsDialog(WPARAM, LPARAM lParam)
{
    CUploadParameters& parameters = UploadParameters();
    parameters.m_nBytesStored = static_cast<int>(lParam);
    UploadDialogRunner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = g_uploadDialogRunner;
    }
    if (runner)
        return runner(this, parameters) ? 1 : 0;
    const CInstrumentIdentity& id = Identity();
    CUploadDialog dlg(&parameters, this, QString::fromLocal8Bit(id.szDeviceType), QString::fromLocal8Bit(id.szSerialNumber));
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

bool CAlgorithm::RunOptionsDialog(int bytesStored)
{
    // The worker waits here while the dialog runs on the GUI thread; a shutdown releases it.
    return SendMsg(this, WM_UPLOAD_OPTIONS_DIALOG, static_cast<WPARAM>(bytesStored), bytesStored, &m_bCleanedUp) == 1;
}

void CAlgorithm::PostCommandFinished()
{
    if (m_pHost && !m_bCleanedUp)
        PostMsg(m_pHost->CommandPanel(), WM_COMMAND_FINISHED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
    // The upload has let go of the command: a device that came back meanwhile is identified.
    if (m_bIdentifyAfterUpload.load() && !m_bCleanedUp)
        PostMsg(this, WM_IDENTIFY_AFTER_UPLOAD, 0, 0);
}

void CAlgorithm::OnEditCopy()
{
    TRACE("CAlgorithm::OnEditCopy()\n");
    if (m_pDisplayWnd)
        SendMsg(m_pDisplayWnd, WM_COPY, 0, 0);
}

void CAlgorithm::OnEditCut()
{
    TRACE("CAlgorithm::OnEditCut()\n");
}

void CAlgorithm::OnEditPaste()
{
    TRACE("CAlgorithm::OnEditPaste()\n");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!m_pLink || !data || !data->hasText())
        return;
    QString text = data->text();
    if (text.isEmpty())
        return;
    // Clipboard text here ends its lines in "\n"; the instrument expects the "\r\n" that a
    // Windows clipboard holds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QueuePaced(text.toLatin1());
}

void CAlgorithm::QueuePaced(const QByteArray& bytes)
{
    // Each character is followed by a pause of 20 ms, as the instrument takes typed text; a
    // second paste follows the first.
    const bool idle = !Pasting();
    if (idle) {
        m_pasteQueue.clear();
        m_nPasteAt = 0;
    }
    m_pasteQueue += bytes;
    if (idle)
        SendPastedCharacter();
}

void CAlgorithm::SendPastedCharacter()
{
    if (!Pasting() || !m_pLink || m_bCleanedUp) {
        DropPaste();
        return;
    }
    {
        auto hold = m_pProcessor ? m_pProcessor->HoldCommandText() : std::unique_lock<std::mutex>();
        m_pLink->SendChar(m_pasteQueue[m_nPasteAt++]);
    }
    if (!Pasting())
        DropPaste();
    else if (!m_pasteTimer.isActive())
        m_pasteTimer.start();
}

bool CAlgorithm::DropPaste()
{
    // Cut: part of a line went out, and not its end.
    const bool cut = Pasting() && m_nPasteAt > 0 && m_pasteQueue[m_nPasteAt - 1] != '\n';
    m_pasteTimer.stop();
    m_pasteQueue.clear();
    m_nPasteAt = 0;
    return cut;
}

void CAlgorithm::EndCutLine()
{
    // Only text of ours that was cut is ended: a line the user typed without Return stays
    // the user's own.
    const bool pasteCut = DropPaste();
    if (m_pProcessor)
        m_pProcessor->CutCommandText();
    if (pasteCut && m_pLink && m_pLink->IsPortOpen())
        m_pLink->SendChar(27);
}

void CAlgorithm::DetachDisplay()
{
    WakeBlockedSenders();  // any thread blocked on this window looks at its cancel flag again
    std::lock_guard lock(m_displayMutex);  // waits for a reader queueing a character
    m_pDisplay = nullptr;
}

void CAlgorithm::Cleanup()
{
    if (m_bCleanedUp.exchange(true))
        return;
    TRACE("CAlgorithm::Cleanup()\n");
    EndCutLine();
    m_uploadStatus.pHost = nullptr;
    m_pWatcher.reset();
    m_bReconnecting = false;
    if (m_capture.GetState() == CCapture::Capturing)
        m_capture.EndCapture();
    if (m_pLink) {
        m_pLink->SetOwner(nullptr);
        m_pLink->SetSuppressNotification(-1);
        m_pLink->RequestStop();
    }
    DetachDisplay();
    // The processor gets no more characters and its timer stops; the object goes with the window.
    m_pCommandProcessor = nullptr;
    if (m_pProcessor)
        m_pProcessor->Parser().KillTimer();
    // A running upload sees the shutdown at its next check; it has ended before the host it
    // reports to goes away.
    ReleaseUploadWorker();
}

bool CAlgorithm::WaitForLinkEnd(int timeoutMs)
{
    return m_pLink ? m_pLink->WaitForEnd(timeoutMs) : true;
}
