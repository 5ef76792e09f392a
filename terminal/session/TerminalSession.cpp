#include "TerminalSession.h"

#include "common/Trace.h"
#include "support/Diagnostics.h"
#include "support/ThreadBase.h"
#include "terminal/serial/DeviceWatcher.h"
#include "terminal/upload/UploadParameters.h"

#include <QDir>
#include <cstring>
#include <new>

using QMUtility::CDiagnostics;

namespace {
// Posted to the session by the ending upload worker when a device that came back while the
// upload ended is still waiting for its identification.
constexpr UINT WM_IDENTIFY_AFTER_UPLOAD = WM_USER + 1201;
// Posted by the worker at its end: the state is looked at again on the session's thread.
constexpr UINT WM_NOTE_STATE = WM_USER + 1202;

QString WorkingDirectory()
{
    QString dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
} // namespace

CTerminalSession::CTerminalSession(QObject* parent)
    : CMessageWindow<QObject>(parent),
      m_identification(WorkingDirectory, [this] { emit commandFileReady(); }),
      m_capture([this](const QString& text) { emit statusText(3, text); }, [this] { m_bDisplayCharacters = true; }),
      m_pParameters(&UploadParameters())
{
    m_uploadStatus.pSession = this;
    m_pasteTimer.setTimerType(Qt::PreciseTimer);
    m_pasteTimer.setInterval(kPastePauseMs);
    QObject::connect(&m_pasteTimer, &QTimer::timeout, this, [this] { SendPastedCharacter(); });
}

CTerminalSession::~CTerminalSession()
{
    Shutdown();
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

void CTerminalSession::SetStartDirectory(std::function<QString()> directory)
{
    m_identification.SetStartDirectory(directory ? std::move(directory) : std::function<QString()>(WorkingDirectory));
}

bool CTerminalSession::Start()
{
    if (m_pProcessor)
        return true;
    try {
        m_pProcessor = std::make_unique<CCommandProcessor>(this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pProcessor->SetFinishedHandler([this] {
        emit commandFinished();
        NoteState();
    });
    m_pProcessor->SetIdentificationHandler([this](BOOL success) {
        // The parser is done once the command has ended, so its tree stays as it is.
        m_identification.OnIdentification(success, &m_pProcessor->Parser());
    });
    m_pProcessor->SetAbortHandler([this] { m_pParameters->m_bCancel = 1; });
    m_processorSink.pProcessor = m_pProcessor.get();
    IReceivedBytesSink* expected = nullptr;
    m_pCommandSink.compare_exchange_strong(expected, &m_processorSink);
    m_pLink = CreateSerialLink(0);
    m_pProcessor->SetLink(m_pLink.get());
    if (m_pLink)
        m_pLink->SetOwner(this);
    return true;
}

void CTerminalSession::SetCommandProcessor(IReceivedBytesSink* processor)
{
    if (!processor && m_pProcessor && !m_bShutDown)
        processor = &m_processorSink;
    m_pCommandSink.store(processor);
}

void CTerminalSession::SetReceivedSink(IReceivedBytesSink* sink)
{
    std::lock_guard lock(m_sinkMutex);  // waits for a reader handing bytes to the old one
    m_pSink = sink;
}

// ---------------------------------------------------------------------------------------------
// State

CTerminalSession::State CTerminalSession::GetState() const
{
    // A command owns the session even while the link is down: it ends by its report.
    const int flags = m_pProcessor ? m_pProcessor->m_nCommandFlags.load() : m_nFlagsWithoutProcessor.load();
    if (flags & CCommandProcessor::FLAG_UPLOAD_RUNNING)
        return State::UploadRunning;
    if (flags != 0) {
        const bool identifying = m_pProcessor && !m_pProcessor->Request().m_targets.empty()
            && m_pProcessor->Request().m_targets.front()->m_nReportCode == REPORT_IDENTIFICATION;
        return identifying ? State::Identifying : State::CommandRunning;
    }
    if (m_bReconnecting)
        return State::WaitingForDevice;
    // Opening until the link's open is handled here: the reader marks the port open before
    // that, and nothing may start before the session has seen it (identification first).
    if (m_bOpening)
        return State::Opening;
    if (!LinkOpen())
        return State::Disconnected;
    return Pasting() ? State::Pasting : State::Idle;
}

bool CTerminalSession::Allows(Action action) const
{
    const State state = GetState();
    switch (action) {
    case Action::Connect:
        return m_pLink && state == State::Disconnected;
    case Action::Disconnect:
        // Disconnect also ends the wait for a lost device.
        return m_pLink && (LinkOpen() || state == State::WaitingForDevice);
    case Action::Configure:
        return m_pLink && !LinkOpen();
    case Action::Paste:
        // A second paste follows the first; on a closed link nothing goes out.
        return state == State::Disconnected || state == State::Opening || state == State::WaitingForDevice
            || state == State::Idle || state == State::Pasting;
    case Action::Upload:
        // Abort ends the command at once, but the worker may still be ending.
        return (state == State::Disconnected || state == State::Opening || state == State::WaitingForDevice
                || state == State::Idle) && !UploadThreadRunning();
    }
    return false;
}

bool CTerminalSession::Busy() const
{
    const State state = GetState();
    return state == State::Identifying || state == State::CommandRunning || state == State::Pasting
        || state == State::UploadRunning || UploadThreadRunning();
}

void CTerminalSession::NoteState()
{
    const State state = GetState();
    if (state == m_lastState)
        return;
    m_lastState = state;
    emit stateChanged(state);
}

bool CTerminalSession::UploadThreadRunning() const { return m_pUploadThread && m_pUploadThread->IsRunning(); }

QString CTerminalSession::LinkDevicePath() const
{
    return m_pLink ? QString::fromStdString(m_pLink->DevicePath()) : QString();
}

std::atomic<int>& CTerminalSession::CommandFlags()
{
    return m_pProcessor ? m_pProcessor->m_nCommandFlags : m_nFlagsWithoutProcessor;
}

LRESULT CTerminalSession::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SERIAL_LINK_STATUS:
        OnLinkStatus(lParam != 0);
        break;
    case WM_SERIAL_LINK_LOST:
        OnLinkLost(static_cast<int>(lParam));
        break;
    case WM_IDENTIFY_AFTER_UPLOAD:
        if (m_bIdentifyAfterUpload.exchange(false) && !m_bShutDown && LinkOpen()) {
            m_bLinkLost = false;
            Identify();
        }
        break;
    case WM_COMMAND_PROCESSOR_REPORT:
        // A report that arrives during the shutdown starts nothing (no identification, no box).
        if (m_pProcessor && !m_bShutDown)
            m_pProcessor->OnCommandProcessorReport(wParam, lParam);
        break;
    case WM_UPLOAD_OPTIONS_DIALOG:
        m_pParameters->m_nBytesStored = static_cast<int>(lParam);
        return m_uploadOptions && m_uploadOptions(*m_pParameters, static_cast<int>(lParam)) ? 1 : 0;
    case WM_NOTE_STATE:
        break;
    default:
        return 0;
    }
    NoteState();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The link

void CTerminalSession::SetPort(int portIndex, int baudRate, const QString& device)
{
    m_nPortIndex = portIndex;
    m_nBaudRate = baudRate;
    m_strDevice = device;
}

bool CTerminalSession::OpenLink()
{
    if (!m_pLink)
        return false;
    // The reader of a link that just ended posted its end as its last act and is gone in a
    // moment; a start before that would be refused, and the user's Connect lost.
    if (!m_pLink->WaitForEnd(kLinkEndWaitMs)) {
        CDiagnostics::Log("The serial reader of the last connection did not end; the link is not opened.", 0);
        return false;
    }
    m_pLink->SetPort(m_nPortIndex, m_nBaudRate);
    m_pLink->SetDevice(m_strDevice.toStdString());
    m_bOpening = m_pLink->StartThread() != FALSE;
    NoteState();
    return m_bOpening;
}

bool CTerminalSession::Connect()
{
    StopWatching();
    m_bLinkLost = false;
    if (m_pLink)
        m_pLink->SetQuietOpen(false);
    return OpenLink();
}

void CTerminalSession::Disconnect()
{
    // The user's choice: a device that returns later is left alone.
    if (m_bReconnecting)
        emit statusText(0, QString());
    StopWatching();
    m_bLinkLost = false;
    // Nothing answers an upload's commands on a closed link: it ends as by Abort, with
    // what it has, rather than wait out every block's time-out.
    if (CommandFlags().load() & CCommandProcessor::FLAG_UPLOAD_RUNNING)
        m_pParameters->m_bCancel = 1;
    EndCutLine();
    if (m_pLink)
        m_pLink->RequestStop();
    NoteState();
}

void CTerminalSession::Reconfigure(int portIndex, int baudRate, const QString& device)
{
    StopWatching();
    m_bLinkLost = false;
    EndCutLine();
    // The old connection ends before the new one starts on the same link object.
    if (m_pLink) {
        m_pLink->RequestStop();
        m_pLink->WaitForEnd(kLinkEndWaitMs);
    }
    SetPort(portIndex, baudRate, device);
    Connect();
}

void CTerminalSession::SetAutoReconnect(bool on)
{
    m_bAutoReconnect = on;
    if (!on && m_bReconnecting) {
        StopWatching();
        emit statusText(0, QStringLiteral("Device gone"));
    } else if (on && m_bLinkLost && m_pLink && !m_pLink->IsPortOpen()) {
        StartWatching();
    }
    NoteState();
}

void CTerminalSession::OnLinkStatus(bool open)
{
    m_bOpening = false;
    if (open) {
        if (m_bReconnecting) {
            m_bReconnecting = false;
            if (m_pLink)
                m_pLink->SetQuietOpen(false);
            emit linkBack(m_strLostDevice);
            emit statusText(0, QStringLiteral("Device back"));
        }
        emit linkOpened();
        if (!m_bIdentifyOnOpen)
            return;
        // An upload runs (cut short by a loss and still closing its file, or started before
        // the link opened): the instrument is asked who it is once that is done, so the two
        // do not share the command and the line.
        if (CommandFlags().load() & CCommandProcessor::FLAG_UPLOAD_RUNNING) {
            m_bIdentifyAfterUpload = true;
            // Unless it let go just now, before it could see the request.
            if ((CommandFlags().load() & CCommandProcessor::FLAG_UPLOAD_RUNNING) || !m_bIdentifyAfterUpload.exchange(false))
                return;
        }
        m_bLinkLost = false;
        Identify();
    } else {
        DropPaste();  // nothing is left to go out on a link that ended
        emit linkClosed();
        // A lost device is waited for; after a reopen that failed (not quite back yet, or
        // taken by another program), until something changes or the next poll.
        if (m_bReconnecting || (m_bLinkLost && m_bAutoReconnect))
            StartWatching(!m_bReconnecting);
    }
}

void CTerminalSession::Identify()
{
    // Who is there: the HardwareData reply (report 201) or its absence decides.
    ExecuteCommand("GetHD\r\n", "HardwareData", REPORT_IDENTIFICATION);
}

void CTerminalSession::OnLinkLost(int error)
{
    if (m_bShutDown)
        return;
    if (!m_bReconnecting) {
        m_strLostDevice = LinkDevicePath();
        emit linkLost(m_strLostDevice, m_bAutoReconnect);
    }
    // The pane is narrow: the display's line names the device.
    emit statusText(0, m_bAutoReconnect ? QStringLiteral("Device gone; waiting for it") : QStringLiteral("Device gone"));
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

void CTerminalSession::StartWatching(bool checkNow)
{
    if (m_bShutDown || !m_pLink)
        return;
    const std::string path = m_strLostDevice.toStdString();
    if (path.empty())
        return;
    if (!m_pWatcher)
        m_pWatcher = std::make_unique<CDeviceWatcher>([this] { OnDeviceReturned(); });
    m_bReconnecting = true;
    m_pWatcher->Start(path, checkNow);
}

void CTerminalSession::StopWatching()
{
    if (m_pWatcher)
        m_pWatcher->Stop();
    m_bReconnecting = false;
}

void CTerminalSession::OnDeviceReturned()
{
    if (m_bShutDown || !m_pLink || !m_bReconnecting)
        return;
    // A reopen that fails (the device still settling, taken by another program) is logged
    // and waited on again, without a box for the user to dismiss.
    m_pLink->SetQuietOpen(true);
    OpenLink();
}

void CTerminalSession::Shutdown()
{
    if (m_bShutDown.exchange(true))
        return;
    EndCutLine();
    m_uploadStatus.pSession = nullptr;
    m_pWatcher.reset();
    m_bReconnecting = false;
    if (m_capture.GetState() == CCapture::Capturing)
        m_capture.EndCapture();
    if (m_pLink) {
        m_pLink->SetOwner(nullptr);
        m_pLink->SetSuppressNotification(-1);
        m_pLink->RequestStop();
    }
    WakeBlockedSenders();  // a worker blocked on the session looks at its cancel flag again
    SetReceivedSink(nullptr);
    // The processor gets no more characters and its timer stops; the object goes with the session.
    m_pCommandSink = nullptr;
    if (m_pProcessor)
        m_pProcessor->Parser().KillTimer();
    // A running upload sees the shutdown at its next check; it has ended before the receivers
    // of its signals go away.
    ReleaseUploadWorker();
}

bool CTerminalSession::WaitForLinkEnd(int timeoutMs) { return m_pLink ? m_pLink->WaitForEnd(timeoutMs) : true; }

// ---------------------------------------------------------------------------------------------
// Received bytes (reader thread)

void CTerminalSession::OnReceived(const char* data, std::size_t n)
{
    // 1. The display. Its sink queues the bytes in order and never waits for the GUI thread
    // (a reader held up by a busy window would let the line's input buffer overflow).
    if (m_bDisplayCharacters.load(std::memory_order_relaxed)) {
        std::lock_guard lock(m_sinkMutex);
        if (m_pSink)
            m_pSink->OnReceivedBytes(data, n);
    }
    // 2. The command processor, while a command is in progress.
    if (CommandFlags().load() & CCommandProcessor::FLAG_COMMAND_IN_PROGRESS) {
        if (IReceivedBytesSink* processor = m_pCommandSink.load())
            processor->OnReceivedBytes(data, n);
    }
    // 3. The capture, while capturing or ending; every byte, shown or not.
    if (m_capture.GetState() != CCapture::Off)
        m_capture.AddCaptureChars(data, n);
}

// ---------------------------------------------------------------------------------------------
// Text for the instrument

void CTerminalSession::SendKey(char c)
{
    // During a paste a typed character waits its turn behind the pasted text.
    if (Pasting()) {
        m_pasteQueue += c == '\r' ? QByteArray("\r\n") : QByteArray(1, c);
        return;
    }
    if (!m_pLink)
        return;
    // A key typed while an upload's command goes out follows that command.
    auto hold = m_pProcessor ? m_pProcessor->HoldCommandText() : std::unique_lock<std::mutex>();
    if (c == '\r')
        m_pLink->SendString("\r\n", kEnterPauseMs);
    else
        m_pLink->SendChar(c);
}

void CTerminalSession::SendPaced(const QByteArray& bytes)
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
    NoteState();
}

void CTerminalSession::SendPastedCharacter()
{
    if (!Pasting() || !m_pLink || m_bShutDown) {
        DropPaste();
        NoteState();
        return;
    }
    {
        auto hold = m_pProcessor ? m_pProcessor->HoldCommandText() : std::unique_lock<std::mutex>();
        m_pLink->SendChar(m_pasteQueue[m_nPasteAt++]);
    }
    if (!Pasting()) {
        DropPaste();
        NoteState();
    } else if (!m_pasteTimer.isActive()) {
        m_pasteTimer.start();
    }
}

bool CTerminalSession::DropPaste()
{
    // Cut: part of a line went out, and not its end.
    const bool cut = Pasting() && m_nPasteAt > 0 && m_pasteQueue[m_nPasteAt - 1] != '\n';
    m_pasteTimer.stop();
    m_pasteQueue.clear();
    m_nPasteAt = 0;
    return cut;
}

void CTerminalSession::EndCutLine()
{
    // Only text of ours that was cut is ended: a line the user typed without Return stays
    // the user's own.
    const bool pasteCut = DropPaste();
    if (m_pProcessor)
        m_pProcessor->CutCommandText();
    if (pasteCut && LinkOpen())
        m_pLink->SendChar(27);
}

BOOL CTerminalSession::ExecuteCommand(const char* text, const char* targetName, int reportCode,
                                      const char* smartTargetName, std::unique_ptr<CXMLSmartNode> smartNode,
                                      const std::atomic<int>* cancel)
{
    // Without its device a command could only wait for its time-out.
    if (!m_pProcessor || m_bShutDown || m_bLinkLost)
        return FALSE;
    return m_pProcessor->ExecuteCommand(text, targetName, reportCode, smartTargetName, std::move(smartNode), cancel);
}

bool CTerminalSession::ExecuteCommandString(const QString& text)
{
    // The upload worker owns the request while it runs; a lost device takes nothing.
    if (!m_pProcessor || m_bShutDown || m_bLinkLost || UploadThreadRunning()
        || (CommandFlags().load() & CCommandProcessor::FLAG_UPLOAD_RUNNING))
        return false;
    if (!m_pProcessor->ExecuteCommandString(text, false))
        return false;
    // The line goes out like a paste, 20 ms after each character from the session's timer: a
    // long value (a comment, a site name) would hold the window for seconds otherwise.
    SendPaced(text.toUtf8());
    return true;
}

void CTerminalSession::InterruptInstrument()
{
    if (m_pProcessor && !m_bShutDown)
        m_pProcessor->InterruptInstrument();
}

void CTerminalSession::Abort()
{
    DropPaste();  // the rest of a paste is not sent after the instrument was stopped
    if (m_pProcessor)
        m_pProcessor->OnCommandAbort();
    NoteState();
}

// ---------------------------------------------------------------------------------------------
// The upload

bool CTerminalSession::StartUpload()
{
    // The previous worker has ended before the parameters it reads are reset; one still
    // ending is never waited for here, nor abandoned.
    if (UploadThreadRunning())
        return false;
    m_pUploadThread.reset();
    m_pParameters->Initialize();
    // The upload owns the command from here, before its worker runs: everyone sees it at once
    // (the panel's lock, an identification when the link opens meanwhile).
    CommandFlags() = CCommandProcessor::FLAG_UPLOAD_RUNNING;
    std::unique_ptr<QMSockets::CThreadBase> worker;
    if (m_uploadFactory)
        worker = m_uploadFactory();
    else if (m_pProcessor && !m_bShutDown)
        worker.reset(new (std::nothrow) CUploadThread(m_pParameters, &m_pProcessor->Request(), this, &m_uploadStatus));
    if (!worker) {
        CDiagnostics::Log("Failed to allocate memory for the upload.", 0);
    } else if (!worker->StartThread()) {
        CDiagnostics::LogError("Failed to start the upload thread.", QMUtility::GetLastError(), 0);
    } else {
        m_pUploadThread = std::move(worker);
        emit uploadStarted();
        NoteState();
        return true;
    }
    CommandFlags() = 0;
    emit statusText(0, QStringLiteral("Failed to start upload."));
    NoteState();
    return false;
}

void CTerminalSession::ReleaseUploadWorker()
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

bool CTerminalSession::RunOptionsDialog(int bytesStored)
{
    // The worker waits here while the options are asked for on the session's thread; a
    // shutdown releases it.
    return SendMsg(this, WM_UPLOAD_OPTIONS_DIALOG, static_cast<WPARAM>(bytesStored), bytesStored, &m_bShutDown) == 1;
}

void CTerminalSession::PostCommandFinished()
{
    if (!m_bShutDown)
        emit commandFinished();
    // The upload has let go of the command: a device that came back meanwhile is identified.
    if (m_bIdentifyAfterUpload.load() && !m_bShutDown)
        PostMsg(this, WM_IDENTIFY_AFTER_UPLOAD, 0, 0);
    PostMsg(this, WM_NOTE_STATE, 0, 0);
}

void CTerminalSession::UploadStatus::SetStatusText(int pane, const std::string& text)
{
    CTerminalSession* session = pSession.load();
    // While the device is gone the first pane says so; an ending upload does not overwrite it.
    if (!session || (pane == 0 && session->m_bLinkLost.load()))
        return;
    emit session->statusText(pane, QString::fromLocal8Bit(text.c_str()));
}

void CTerminalSession::UploadStatus::StartBusy()
{
    if (CTerminalSession* session = pSession.load())
        emit session->busyChanged(true);
}

void CTerminalSession::UploadStatus::StopBusy()
{
    if (CTerminalSession* session = pSession.load())
        emit session->busyChanged(false);
}
