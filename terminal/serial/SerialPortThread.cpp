#include "SerialPortThread.h"

#include <algorithm>

#include "PortTable.h"
#include "support/LogLine.h"
#include "common/Trace.h"
#include "common/UserInterface.h"
#include "common/WinMessage.h"

#include <cerrno>
#include <chrono>

namespace {
constexpr int kIdlePollMs = 15;
constexpr size_t kReadChunk = 4096;  // a read at most; a 115200-baud line fills it in a third of a second
constexpr char kEscape = 27;

QString Text(const std::string& s) { return QString::fromStdString(s); }
} // namespace

CSerialPortThread::CSerialPortThread(int linkId)
    : m_nLinkId(linkId),
      m_sleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
}

CSerialPortThread::~CSerialPortThread()
{
    RequestStop();
    WaitForEnd(-1);
}

void CSerialPortThread::SetPort(int portIndex, int baudRate)
{
    std::lock_guard lock(m_configMutex);
    m_nPortIndex = portIndex;
    m_nBaudRate = baudRate;
}

void CSerialPortThread::SetDevice(const std::string& device)
{
    std::lock_guard lock(m_configMutex);
    m_strDevice = device;
}

std::string CSerialPortThread::DevicePath() const
{
    std::lock_guard lock(m_configMutex);
    return m_strPath.empty() ? SerialDevicePath(m_nPortIndex, m_strDevice) : m_strPath;
}

int CSerialPortThread::PortIndex() const
{
    std::lock_guard lock(m_configMutex);
    return m_nPortIndex;
}

int CSerialPortThread::BaudRate() const
{
    std::lock_guard lock(m_configMutex);
    return m_nBaudRate;
}

void CSerialPortThread::SetOwner(CSerialLinkOwner* owner) { m_pOwner.store(owner); }
void CSerialPortThread::SetSuppressNotification(int value) { m_nSuppressNotification.store(value); }
void CSerialPortThread::SetSleeper(std::function<void(int)> sleeper) { m_sleeper = std::move(sleeper); }

BOOL CSerialPortThread::StartThread()
{
    // A reader still running keeps its stop flag: clearing it would cancel a stop it has yet
    // to see.
    if (IsRunning())
        return FALSE;
    m_bStop.store(FALSE);
    return QMSockets::CThreadBase::StartThread() != 0 ? TRUE : FALSE;
}

void CSerialPortThread::RequestStop() { m_bStop.store(TRUE); }

bool CSerialPortThread::WaitForEnd(int timeoutMs)
{
    return QMSockets::CThreadBase::WaitForEnd(timeoutMs);
}

BOOL CSerialPortThread::Open()
{
    m_bPortOpen.store(FALSE);
    int portIndex, baudRate;
    std::string path;
    {
        std::lock_guard lock(m_configMutex);
        portIndex = m_nPortIndex;
        baudRate = m_nBaudRate;
        m_strPath = SerialDevicePath(m_nPortIndex, m_strDevice);
        path = m_strPath;
    }
    const QString name = Text(SerialPortName(portIndex, path));

    int error = path.empty() ? ENODEV : m_port.Open(path);
    if (error != 0) {
        QMUtility::LogLine(0, QStringLiteral("Failed to open %1: %2").arg(name, Text(CSerialDevice::Reason(error))));
        if (m_bQuietOpen.load())
            return FALSE;
        // The reason goes on a line of its own, so the first line keeps its familiar text.
        AfxMessageBox(QStringLiteral("Failed to open %1\n%2").arg(name, Text(CSerialDevice::OpenFailureText(error))),
                      MB_OK);
        return FALSE;
    }
    error = m_port.Init(baudRate);
    if (error != 0) {
        QMUtility::LogLine(0, QStringLiteral("RS232init failed on %1 at %2 baud: %3")
                         .arg(name).arg(baudRate).arg(Text(CSerialDevice::Reason(error))));
        if (!m_bQuietOpen.load())
            AfxMessageBox(QStringLiteral("RS232init failed"), MB_OK);
        m_port.Close();
        m_bPortOpen.store(FALSE);
        return FALSE;
    }
    // The instrument may still hold half a line (a command cut off when an earlier link
    // closed, a crashed program, another tool): Escape drops it before anything of ours can
    // join it. It goes out before the port counts as open, so no typed key or command of
    // another thread can come first.
    error = m_port.PutChar(kEscape);
    if (error != 0)
        QMUtility::LogLine(0, QStringLiteral("Failed to clear the instrument's line on %1: %2")
                                  .arg(name, Text(CSerialDevice::Reason(error))));
    m_bPortOpen.store(TRUE);
    return TRUE;
}

void CSerialPortThread::Close()
{
    if (m_bPortOpen.load()) {
        m_bPortOpen.store(FALSE);
        m_port.Close();
    }
}

void CSerialPortThread::SendChar(char c)
{
    std::lock_guard lock(m_sendMutex);
    if (m_bPortOpen.load())
        m_port.PutChar(c);
}

BOOL CSerialPortThread::SendString(const char* text, int pauseMs)
{
    if (!m_bPortOpen.load() || !text)
        return FALSE;
    std::lock_guard lock(m_sendMutex);
    for (const char* p = text; *p; ++p) {
        if (m_port.PutChar(*p) != 0)
            return FALSE;  // a line error ends the string; the rest is not sent
        if (pauseMs != 0)
            m_sleeper(pauseMs);
    }
    return TRUE;
}

void CSerialPortThread::FlushComReceiveBuffer()
{
    while (!m_bStop.load() && m_port.RxCount() > 0) {
        char c;
        int error = m_port.GetChar(c);
        if (error != 0 && error != EAGAIN)
            break;
    }
}

unsigned CSerialPortThread::ThreadFunction()
{
    TRACE("CSerialPortThread::ThreadFunction()\n");
    if (Open()) {
        if (CSerialLinkOwner* owner = Owner())
            PostMsg(owner->LinkStatusReceiver(), WM_SERIAL_LINK_STATUS, static_cast<WPARAM>(m_nLinkId), 1);
        int lostError = 0;
        while (m_bPortOpen.load()) {
            if (m_bStop.load())
                break;
            int waiting = m_port.RxCount();
            if (waiting < 0) {
                lostError = -waiting;
                break;
            }
            if (waiting == 0) {
                m_port.WaitReadable(kIdlePollMs);
                continue;
            }
            // Only bytes really read are delivered (a flush on another thread may have taken
            // the waiting ones), all of one read at once: each consumer takes its lock once.
            char buffer[kReadChunk];
            size_t got = 0;
            const int error = m_port.Read(buffer, std::min(sizeof buffer, static_cast<size_t>(waiting)), got);
            if (error == 0) {
                if (CSerialLinkOwner* owner = Owner())
                    owner->OnReceived(buffer, got);
            } else if (error != EAGAIN) {
                lostError = error;
                break;
            }
        }
        if (lostError != 0) {
            QMUtility::LogLine(0, QStringLiteral("The serial device %1 is gone (%2); the link is closed.")
                             .arg(Text(SerialPortName(PortIndex(), DevicePath())),
                                  Text(CSerialDevice::Reason(lostError))));
            // Told once, before the end of the link, so the owner knows why it ended.
            CSerialLinkOwner* owner = Owner();
            if (owner && m_nSuppressNotification.load() == 0)
                PostMsg(owner->LinkStatusReceiver(), WM_SERIAL_LINK_LOST, static_cast<WPARAM>(m_nLinkId), lostError);
        }
    }
    m_bStop.store(TRUE);
    if (m_bPortOpen.load())
        Close();
    CSerialLinkOwner* owner = Owner();
    if (owner && m_nSuppressNotification.load() == 0)
        PostMsg(owner->LinkStatusReceiver(), WM_SERIAL_LINK_STATUS, static_cast<WPARAM>(m_nLinkId), 0);
    return 0;
}
