/*
 * Runs the command processor over a serial link with no window, taking the link's messages in its
 * own WindowProc(). Open() starts the link's thread, status messages update m_nLinkState, and
 * ExecuteCommand() passes commands on until m_bClosing is set by Close() or by a lost link.
 */
#include "HeadlessTerminal.h"

#include "terminal/serial/SerialPortThread.h"

CHeadlessTerminal::CHeadlessTerminal(CUploadParameters* parameters)
    : m_pParameters(parameters), m_processor(this)
{
    m_processor.SetAbortHandler([this] {
        if (m_pParameters)
            m_pParameters->m_bCancel = 1;
    });
}

CHeadlessTerminal::~CHeadlessTerminal() { Close(); }

bool CHeadlessTerminal::Open(const std::string& device, int baudRate)
{
    Close();
    auto link = std::make_unique<CSerialPortThread>(0);
    link->SetDevice(device);
    link->SetPort(0, baudRate);
    link->SetOwner(this);
    // The value -1 stands until the first status message makes it 1 or 0. It is set before the
    // thread starts, so an early report is not overwritten.
    m_nLinkState = -1;
    m_bClosing = false;
    m_processor.SetLink(link.get());
    m_pLink = std::move(link);
    if (!m_pLink->StartThread()) {
        m_nLinkState = 0;
        return false;
    }
    return true;
}

void CHeadlessTerminal::Close()
{
    m_bClosing = true;
    m_processor.Parser().KillTimer();
    if (!m_pLink)
        return;
    m_processor.CutCommandText();
    // The link is detached from this object before the wait, so its thread is not left reporting
    // to an object that is itself waiting for the thread.
    m_pLink->SetOwner(nullptr);
    m_pLink->SetSuppressNotification(-1);
    m_pLink->RequestStop();
    m_pLink->WaitForEnd(-1);
    // The processor lets go of the link after the thread has ended and before the link is
    // destroyed.
    m_processor.SetLink(nullptr);
    m_pLink.reset();
}

void CHeadlessTerminal::Abort() { m_processor.OnCommandAbort(); }

LRESULT CHeadlessTerminal::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND_PROCESSOR_REPORT:
        return m_processor.OnCommandProcessorReport(wParam, lParam);
    case WM_SERIAL_LINK_STATUS:
        m_nLinkState = lParam ? 1 : 0;
        // The device went away (or never opened): no command can be sent any more.
        if (!lParam)
            m_bClosing = true;
        return 1;
    default:
        return 0;
    }
}

BOOL CHeadlessTerminal::ExecuteCommand(const char* text, const char* targetName, int reportCode,
                                       const char* smartTargetName, std::unique_ptr<CXMLSmartNode> smartNode,
                                       const std::atomic<int>* cancel)
{
    if (m_bClosing)
        return FALSE;
    return m_processor.ExecuteCommand(text, targetName, reportCode, smartTargetName, std::move(smartNode), cancel);
}

bool CHeadlessTerminal::RunOptionsDialog(int bytesStored)
{
    if (!m_pParameters)
        return false;
    // Stored before the callback runs, so it finds the count in the parameters too. With no
    // callback set the answer is false.
    m_pParameters->m_nBytesStored = bytesStored;
    return m_options ? m_options(*m_pParameters, bytesStored) : false;
}
