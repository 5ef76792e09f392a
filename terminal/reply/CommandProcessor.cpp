#include <algorithm>
#include "CommandProcessor.h"

#include "common/Trace.h"
#include "common/WinMessage.h"
#include "support/Diagnostics.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

CCommandProcessor::CCommandProcessor(QObject* notifyWindow) : m_pNotifyWindow(notifyWindow) {}

void CCommandProcessor::Sleep(int ms)
{
    if (m_sleep)
        m_sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

BOOL CCommandProcessor::ExecuteCommand(const char* text, const char* targetName, int reportCode,
                                       const char* smartTargetName,
                                       std::unique_ptr<CXMLSmartNode> smartNode,
                                       const std::atomic<int>* cancel)
{
    if (!text)
        text = "";
    m_nCommandFlags |= FLAG_COMMAND_IN_PROGRESS;
    {
        // The reader thread matches replies against the request, so it is refilled under the
        // parser's lock, with the parser ignoring characters until the command starts below.
        auto lock = m_parser.Lock();
        m_parser.DetachRequestLocked();
        m_request.Reset();
        m_request.m_pNotifyWindow = m_pNotifyWindow;
        m_request.SetCommandText(text);
        try {
            TRACE("About to do a strcpy\n");
            m_request.m_targets.push_back(std::make_unique<CReplyTarget>(targetName, reportCode));
            TRACE("Got away with strcpy\n");
            if (smartTargetName && smartNode)
                m_request.m_smartTargets.push_back(
                    std::make_unique<CReplyTarget>(smartTargetName, 0, std::move(smartNode)));
        } catch (const std::bad_alloc&) {
            // End the command with the resources-low report rather than leave it running
            // with nothing that could ever end it.
            m_parser.BeginExecutingCommandLocked(&m_request);
            m_parser.ReportResourcesLow();
            return FALSE;
        }
    }
    m_nCommandFlags |= FLAG_COMMAND_IN_PROGRESS;
    bool escaped = false;
    if (m_pLink) {
        escaped = m_pLink->IsPortOpen() != FALSE;
        m_pLink->SendChar(27);  // harmless after an Abort too: it only clears the instrument's line
        Sleep(20);
        TRACE("Calling FlushComReceiveBuffer()\n");
        m_pLink->FlushComReceiveBuffer();
        TRACE("Got away with calling FlushComReceiveBuffer()\n");
    }
    m_parser.BeginExecutingCommand(&m_request);
    if (m_pLink) {
        // A link that opened during the pause missed the Escape, and the instrument's line may
        // still hold the text of a command cut off when the link closed (Disconnect during an
        // upload): it is cleared now, or the two would reach the instrument as one line.
        if (!escaped && m_pLink->IsPortOpen())
            m_pLink->SendChar(27);
        // The pause after each character is the command's length in ms, at most the 7 ms of
        // the identification command, which the instrument takes: a long command (an upload
        // block's) would otherwise cost its length squared before the reply can start.
        SendCommandText(text, static_cast<int>(std::min<std::size_t>(std::strlen(text), kMaxCommandPauseMs)), cancel);
    }
    return TRUE;
}

void CCommandProcessor::SendCommandText(const char* text, int pauseMs, const std::atomic<int>* cancel)
{
    if (!cancel) {
        m_pLink->SendString(text, pauseMs);
        return;
    }
    // A worker's command races with Abort on the GUI thread: a character at a time under the
    // lock Abort takes, so an Abort falls between two characters and the rest stays unsent.
    // Typed keys wait for the whole command (HoldCommandText).
    std::lock_guard whole(m_commandTextMutex);
    m_bTextCut = false;
    for (const char* p = text; *p; ++p) {
        const char one[2] = {*p, 0};
        std::lock_guard lock(m_sendMutex);
        if (cancel->load() || m_bTextCut.load() || !m_pLink->SendString(one, pauseMs))
            return;
        m_bHalfLine = p[1] != 0;
    }
}

void CCommandProcessor::CutCommandText()
{
    m_bTextCut = true;
    std::lock_guard lock(m_sendMutex);
    if (m_bHalfLine && m_pLink && m_pLink->IsPortOpen())
        m_pLink->SendChar(27);
    m_bHalfLine = false;
}

BOOL CCommandProcessor::ExecuteCommandString(const QString& text, bool send)
{
    const QByteArray bytes = text.toUtf8();  // what the user typed, as the instrument receives it
    {
        auto lock = m_parser.Lock();
        m_request.Reset();
        m_request.m_pNotifyWindow = m_pNotifyWindow;
        m_request.SetCommandText(bytes.constData());
        m_nCommandFlags |= FLAG_COMMAND_IN_PROGRESS;
        m_parser.BeginExecutingCommandLocked(&m_request);
    }
    if (m_pLink && send)
        m_pLink->SendString(bytes.constData(), 20);
    return TRUE;
}

void CCommandProcessor::InterruptInstrument()
{
    if (!m_pLink)
        return;
    m_pLink->SendChar(27);
    Sleep(20);
    m_pLink->FlushComReceiveBuffer();
}

void CCommandProcessor::OnCommandAbort()
{
    {
        const bool upload = (m_nCommandFlags.load() & FLAG_UPLOAD_RUNNING) != 0;
        std::lock_guard lock(m_sendMutex);
        if (m_onAbort)
            m_onAbort();
        if (m_pLink) {
            m_pLink->SendChar(27);
            m_pLink->SendString("\r\n", 0);
            // The upload ends at once, without waiting for the block's reply or its time-out;
            // an instrument still streaming the block is told to stop all the same.
            if (upload && m_pLink->IsPortOpen()) {
                static constexpr char kStop[] = "Stop\r\n";
                m_pLink->SendChar(27);
                m_pLink->SendString(kStop, static_cast<int>(std::min(sizeof kStop - 1, kMaxCommandPauseMs)));
            }
            m_bHalfLine = false;
        }
    }
    m_nCommandFlags = 0;
    if (m_onFinished)
        m_onFinished();
}

LRESULT CCommandProcessor::OnCommandProcessorReport(WPARAM wParam, LPARAM lParam)
{
    const int code = static_cast<int>(wParam);
    // A message box in the identification step runs the event loop: a report arriving
    // meanwhile must not run the handler a second time under it.
    if (m_bHandlingReport) {
        TRACE("CAlgorithm::OnCommandProcessorReport - report %d arrived while handling one; ignored\n", code);
        return 1;
    }
    bool identification = false;
    {
        auto lock = m_parser.Lock();
        // A report of an earlier command (a late time-out) must not end the current one.
        if (lParam != 0 && lParam != m_parser.CommandTagLocked()) {
            TRACE("CAlgorithm::OnCommandProcessorReport - stale report %d ignored\n", code);
            return 1;
        }
        TRACE("CAlgorithm::OnCommandProcessorReport( wParam = %08X, lParam = %08X\n",
              static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        TRACE("Command = %s, Error code = %d, Parse result = %d, error message = %s\n",
              m_request.m_szCommand, m_request.m_nErrorCode, m_request.m_nParseResult.load(),
              m_request.m_szErrorText);
        identification = !m_request.m_targets.empty()
            && m_request.m_targets.front()->m_nReportCode == REPORT_IDENTIFICATION;
        // The command is over: the timer stops and the reader no longer changes the reply
        // tree, before anything below can wait on the user or read the tree.
        m_parser.EndCommandLocked();
    }
    struct Guard {
        bool& b;
        explicit Guard(bool& f) : b(f) { b = true; }
        ~Guard() { b = false; }
    } guard(m_bHandlingReport);
    switch (code) {
    case REPORT_PARSE_FAILED:
        TRACE("CAlgorithm::OnCommandProcessorReport - Parse failed\n");
        break;
    case REPORT_RESOURCES_LOW:
        TRACE("CAlgorithm::OnCommandProcessorReport - System resources low\n");
        break;
    case REPORT_INSTRUMENT_ERROR:
        TRACE("CAlgorithm::OnCommandProcessorReport - Error from instrument\n");
        break;
    case REPORT_TIMED_OUT:
        if (m_nCommandFlags & FLAG_UPLOAD_RUNNING)
            QMUtility::CDiagnostics::Log("Timeout happened during upload.", 2);
        TRACE("CAlgorithm::OnCommandProcessorReport - TIMED OUT\n");
        break;
    case REPORT_EXECUTED:
        TRACE("CAlgorithm::OnCommandProcessorReport - Executed\n");
        break;
    case REPORT_IDENTIFICATION:
        if (m_onIdentification)
            m_onIdentification(TRUE);
        TRACE("CAlgorithm::OnCommandProcessorReport - GetHD for Connect Status\n");
        break;
    case REPORT_UPLOAD:
        TRACE("CAlgorithm::OnCommandProcessorReport - upload\n");
        break;
    case REPORT_LINK_LOST:
        TRACE("CAlgorithm::OnCommandProcessorReport - link lost\n");
        break;
    default:
        break;
    }
    m_nCommandFlags |= FLAG_REPORT_HANDLING;
    m_nCommandFlags &= ~FLAG_COMMAND_IN_PROGRESS;
    // An identification cut short by a lost device identifies nothing: the instrument is
    // asked again when it returns.
    if (code != REPORT_IDENTIFICATION && code != REPORT_UPLOAD && code != REPORT_LINK_LOST && identification
        && m_onIdentification)
        m_onIdentification(FALSE);
    m_parser.KillTimer();
    m_nCommandFlags &= ~FLAG_COMMAND_IN_PROGRESS;
    const bool tellFinished = !(m_nCommandFlags & FLAG_UPLOAD_RUNNING);
    m_request.m_bCompleted = TRUE;
    m_nCommandFlags &= ~FLAG_REPORT_HANDLING;
    // Told last: whoever hears it finds the command wholly ended.
    if (tellFinished && m_onFinished)
        m_onFinished();
    return 1;
}

bool CCommandProcessor::EndCommandOnLinkLoss()
{
    {
        auto lock = m_parser.Lock();
        // A reply recognised before the loss ends its command itself.
        if (!(m_nCommandFlags & FLAG_COMMAND_IN_PROGRESS) || m_parser.ReportPendingLocked())
            return false;
        m_request.SetErrorText("The link to the instrument was lost.");
        m_request.m_nParseResult = REPORT_LINK_LOST;
        // A report already on its way for this command is stale from here on.
        m_parser.DetachRequestLocked();
    }
    OnCommandProcessorReport(REPORT_LINK_LOST, 0);
    return true;
}

void CCommandProcessor::OnReceived(const char* data, std::size_t n)
{
    if (m_nCommandFlags & FLAG_COMMAND_IN_PROGRESS)
        m_parser.ProcessCharacters(data, n);
}
