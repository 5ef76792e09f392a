// One serial device over POSIX termios, raw 8N1: the seven operations the reader thread and
// the senders rely on. Real serial devices and pseudo-terminals alike. Safe for calls on one
// device from several threads: the reader polls and reads while others send or flush, and a
// close waits until no operation is using the descriptor.
#pragma once
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <cstddef>
#include <string>

class CSerialDevice {
public:
    CSerialDevice() = default;
    ~CSerialDevice();
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Every operation returns 0 or the system's errno, and records it as the error status.
    int Open(const std::string& path);  // exclusive use, no controlling terminal
    int Init(int baudRate);             // raw 8N1 at any rate Linux can set; buffers flushed
    void Close();
    int ErrorStatus() const { return m_nLastError.load(); }
    int GetChar(char& c);               // EAGAIN: nothing was waiting
    // Up to size waiting bytes into buffer, their number in got; EAGAIN: nothing was waiting.
    int Read(char* buffer, size_t size, size_t& got);
    int PutChar(char c);                // waits a bounded time for room in the output buffer
    // Characters waiting; a negative errno when the device has gone (hang-up, unplugged).
    int RxCount();

    // Waits up to timeoutMs for input or a hang-up; returns at once when either is there.
    void WaitReadable(int timeoutMs);
    bool IsOpen() const;
    // The output rate the device now reports, 0 when unknown.
    int CurrentBaudRate();

    static std::string Reason(int error);  // the system's text for an errno

    // The user's words for why an open failed (in use, no permission, no such device).
    static std::string OpenFailureText(int error);

private:
    int Fail(int error);
    void CloseLocked();

    mutable std::shared_mutex m_fdMutex;  // exclusive: open/init/close; shared: input/output
    std::mutex m_writeMutex;              // one writer at a time
    int m_fd = -1;
    std::atomic<int> m_nLastError{0};
};
