// The serial link as the rest of the terminal sees it. CSerialPortThread is the real one;
// tests of the terminal window and the command processor put a fake in its place.
#pragma once
#include "common/WinTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QObject;

// The terminal side of a link: receives every byte on the reader thread, in order, a read's
// bytes at a time, and names the object that gets WM_SERIAL_LINK_STATUS.
class CSerialLinkOwner {
public:
    virtual ~CSerialLinkOwner() = default;
    virtual void OnReceived(const char* data, std::size_t n) = 0;
    void OnReceivedChar(char c) { OnReceived(&c, 1); }
    virtual QObject* LinkStatusReceiver() = 0;
};

class ISerialLink {
public:
    virtual ~ISerialLink() = default;

    // Connection control (GUI thread).
    virtual void SetPort(int portIndex, int baudRate) = 0;  // COM n is index n-1
    virtual void SetOwner(CSerialLinkOwner* owner) = 0;     // nullptr: nobody is told anything
    virtual void SetSuppressNotification(int value) = 0;    // non-zero: the ending reader posts nothing
    // Opens the port on the reader thread. The first byte sent on a port that opened is an
    // Escape, which drops whatever half line the instrument still holds.
    virtual BOOL StartThread() = 0;
    virtual void RequestStop() = 0;                         // returns at once
    virtual bool WaitForEnd(int timeoutMs) = 0;             // true when no reader thread runs
    virtual BOOL IsPortOpen() const = 0;
    // The stored device path ("Device"), which wins over the port index when not empty.
    virtual void SetDevice(const std::string& device) {}
    // The path the link opens (or opened last); empty when the port index names no device.
    virtual std::string DevicePath() const { return {}; }
    // Quiet: a failed open is logged, not shown (a reconnect attempt, which simply waits on).
    virtual void SetQuietOpen(bool quiet) {}

    // Sending (any thread).
    virtual void SendChar(char c) = 0;
    virtual BOOL SendString(const char* text, int pauseMs) = 0;
    virtual void FlushComReceiveBuffer() = 0;
};

// Creates the link the terminal window uses (link id as wParam of the status messages).
// Tests replace the factory to hand the window a fake.
using SerialLinkFactory = std::function<std::unique_ptr<ISerialLink>(int linkId)>;
void SetSerialLinkFactory(SerialLinkFactory factory);  // empty: the real CSerialPortThread
std::unique_ptr<ISerialLink> CreateSerialLink(int linkId);
