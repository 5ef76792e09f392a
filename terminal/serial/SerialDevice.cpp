#include "SerialDevice.h"

// termios2 (arbitrary rates such as 33600) lives in the kernel's header, which cannot be mixed
// with <termios.h>; everything here goes through it.
#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// A device that takes no byte for this long (stuck flow, a peer that never reads) is an error
// rather than a hang.
constexpr int kWriteTimeoutMs = 2000;
}

CSerialDevice::~CSerialDevice() { Close(); }

int CSerialDevice::Fail(int error)
{
    m_nLastError.store(error);
    return error;
}

std::string CSerialDevice::Reason(int error) { return std::strerror(error); }

std::string CSerialDevice::OpenFailureText(int error)
{
    switch (error) {
    case EBUSY:
        return "The port is in use by another program.";
    case EACCES:
    case EPERM:
        return "You have no permission to use the port (on Debian, your user must be a member of "
               "the \"dialout\" group; log in again after joining it).";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "There is no such device.";
    case ENOTTY:
        return "The device is not a serial port.";
    default:
        return Reason(error);
    }
}

int CSerialDevice::Open(const std::string& path)
{
    std::unique_lock lock(m_fdMutex);
    CloseLocked();
    // Non-blocking: the open must not wait for a carrier, and a read never blocks when another
    // thread took the waiting byte first.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    if (!isatty(fd)) {
        ::close(fd);
        return Fail(ENOTTY);
    }
    // Like a Windows COM port, one user at a time: the tty's exclusive mode keeps others from
    // opening it, and the lock also holds against privileged users and cooperating programs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return Fail(e);
    }
    m_fd = fd;
    return Fail(0);
}

int CSerialDevice::Init(int baudRate)
{
    std::unique_lock lock(m_fdMutex);
    if (m_fd < 0)
        return Fail(EBADF);
    // A rate of 0 would mean "hang up" to the driver.
    if (baudRate <= 0)
        return Fail(EINVAL);
    struct termios2 t {};
    if (ioctl(m_fd, TCGETS2, &t) != 0)
        return Fail(errno);
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baudRate);
    t.c_ospeed = static_cast<speed_t>(baudRate);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(m_fd, TCSETS2, &t) != 0)
        return Fail(errno);
    // Drivers round to what the hardware can do; more than 3% off is a rate it refused.
    struct termios2 back {};
    if (ioctl(m_fd, TCGETS2, &back) != 0)
        return Fail(errno);
    long got = static_cast<long>(back.c_ospeed);
    if (std::labs(got - baudRate) * 100 > 3L * baudRate)
        return Fail(EINVAL);
    ioctl(m_fd, TCFLSH, TCIOFLUSH);
    return Fail(0);
}

void CSerialDevice::Close()
{
    std::unique_lock lock(m_fdMutex);
    CloseLocked();
}

void CSerialDevice::CloseLocked()
{
    if (m_fd >= 0) {
        // The exclusive mode belongs to the tty, not to this descriptor: on a pseudo-terminal
        // whose other side stays open it would outlast the close and refuse every later open
        // by an ordinary user (Disconnect then Connect, a second program start).
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CSerialDevice::IsOpen() const
{
    std::shared_lock lock(m_fdMutex);
    return m_fd >= 0;
}

int CSerialDevice::GetChar(char& c)
{
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return Fail(EBADF);
    for (;;) {
        ssize_t n = ::read(m_fd, &c, 1);
        if (n == 1)
            return Fail(0);
        if (n == 0)
            return Fail(EIO);  // end of file on a tty: the device hung up
        if (errno != EINTR)
            return Fail(errno);
    }
}

int CSerialDevice::Read(char* buffer, size_t size, size_t& got)
{
    got = 0;
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return Fail(EBADF);
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Fail(0);
        }
        if (n == 0)
            return Fail(EIO);  // end of file on a tty: the device hung up
        if (errno != EINTR)
            return Fail(errno);
    }
}

int CSerialDevice::PutChar(char c)
{
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return Fail(EBADF);
    std::lock_guard writeLock(m_writeMutex);
    int waitedMs = 0;
    for (;;) {
        ssize_t n = ::write(m_fd, &c, 1);
        if (n == 1)
            return Fail(0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Fail(errno);
        if (waitedMs >= kWriteTimeoutMs)
            return Fail(ETIMEDOUT);
        pollfd p{m_fd, POLLOUT, 0};
        int r = ::poll(&p, 1, 50);
        waitedMs += 50;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return Fail(EIO);
    }
}

int CSerialDevice::RxCount()
{
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return -Fail(EBADF);
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0)
        return -Fail(errno);
    if (n > 0)
        return n;
    // Nothing waiting: tell an idle line from one whose device has gone.
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return -Fail(EIO);
    return 0;
}

void CSerialDevice::WaitReadable(int timeoutMs)
{
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return;
    pollfd p{m_fd, POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
}

int CSerialDevice::CurrentBaudRate()
{
    std::shared_lock lock(m_fdMutex);
    if (m_fd < 0)
        return 0;
    struct termios2 t {};
    if (ioctl(m_fd, TCGETS2, &t) != 0)
        return 0;
    return static_cast<int>(t.c_ospeed);
}
