// The serial link: owns the port, opens it on its reader thread, hands every received byte to
// the owner on that thread and tells the owner's window when the link opened and ended. The
// send and flush operations may be called from any thread.
#pragma once
#include "SerialDevice.h"
#include "SerialLink.h"
#include "support/ThreadBase.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CSerialPortThread : public ISerialLink, public QMSockets::CThreadBase {
public:
    explicit CSerialPortThread(int linkId = 0);
    ~CSerialPortThread() override;  // stops the reader and waits for it

    void SetPort(int portIndex, int baudRate) override;
    void SetDevice(const std::string& device) override;
    std::string DevicePath() const override;
    void SetOwner(CSerialLinkOwner* owner) override;
    void SetSuppressNotification(int value) override;
    void SetQuietOpen(bool quiet) override { m_bQuietOpen.store(quiet); }

    // Starts the reader thread; FALSE while the previous one is still running. The stop flag
    // is cleared here, before the thread runs, so a stop requested right after the start is
    // not lost.
    BOOL StartThread() override;
    void RequestStop() override;
    bool WaitForEnd(int timeoutMs) override;  // timeoutMs < 0: without a bound
    BOOL IsPortOpen() const override { return m_bPortOpen.load(); }

    void SendChar(char c) override;
    BOOL SendString(const char* text, int pauseMs) override;
    void FlushComReceiveBuffer() override;

    BOOL Open();
    void Close();

    int PortIndex() const;
    int BaudRate() const;
    // The pause between the characters of SendString; tests count pauses instead of waiting.
    void SetSleeper(std::function<void(int ms)> sleeper);
    CSerialDevice& Port() { return m_port; }

protected:
    unsigned ThreadFunction() override;

private:
    CSerialLinkOwner* Owner() const { return m_pOwner.load(); }

    CSerialDevice m_port;
    mutable std::mutex m_configMutex;  // port index, baud rate, device, opened path
    int m_nPortIndex = 0;
    int m_nBaudRate = 9600;
    int m_nDataBits = 8;   // kept for the record: the line is always 8N1
    int m_nStopBits = 1;
    char m_cParity = 'N';
    std::string m_strDevice;
    std::string m_strPath;

    std::atomic<BOOL> m_bPortOpen{FALSE};
    std::atomic<BOOL> m_bStop{TRUE};
    const int m_nLinkId;
    std::atomic<int> m_nSuppressNotification{0};
    std::atomic<bool> m_bQuietOpen{false};
    std::atomic<CSerialLinkOwner*> m_pOwner{nullptr};
    std::function<void(int)> m_sleeper;
    // Held for a whole string: a character or string of another thread (Abort's Escape while
    // an upload sends its block command) goes before or after it, never into it.
    std::mutex m_sendMutex;
};
