#include "DeviceWatcher.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The nearest folder of p that exists: /dev/serial/by-id goes away with the last adapter.
fs::path ExistingFolder(fs::path p)
{
    std::error_code ec;
    for (p = p.parent_path(); !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p, ec))
            return p;
        if (p == p.root_path())
            break;
    }
    return {};
}
} // namespace

CDeviceWatcher::CDeviceWatcher(std::function<void()> onReturn, QObject* parent)
    : QObject(parent), m_onReturn(std::move(onReturn))
{
    m_poll.setInterval(kPollMs);
    QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Check(); });
}

CDeviceWatcher::~CDeviceWatcher() { Stop(); }

bool CDeviceWatcher::DeviceAvailable(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // udev makes the node first and gives it its group a moment later: until then it is not
    // this user's to open.
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

void CDeviceWatcher::Start(const std::string& path, bool checkNow)
{
    Stop();
    m_strPath = path;
    m_bWatching = true;
    Arm();
    m_poll.start();
    // Back already (or never gone): say so from the event loop, as for any later return.
    if (checkNow)
        QTimer::singleShot(0, this, [this] { Check(); });
}

void CDeviceWatcher::Stop()
{
    m_bWatching = false;
    m_poll.stop();
    Disarm();
}

void CDeviceWatcher::Disarm()
{
    m_pNotifier.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_watches.clear();
}

// Watches the folder of the path and, for a link, the folder of what it points to; where a
// folder is missing, the nearest one above it (its return is an event there).
void CDeviceWatcher::Arm()
{
    Disarm();
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return;  // the poll alone
    std::vector<fs::path> folders;
    const fs::path p(m_strPath);
    folders.push_back(ExistingFolder(p));
    std::error_code ec;
    if (fs::is_symlink(p, ec)) {
        fs::path target = fs::read_symlink(p, ec);
        if (!ec) {
            if (target.is_relative())
                target = p.parent_path() / target;
            folders.push_back(ExistingFolder(target.lexically_normal()));
        }
    }
    for (const fs::path& folder : folders) {
        if (folder.empty())
            continue;
        int wd = ::inotify_add_watch(m_inotify, folder.c_str(), kEvents);
        if (wd >= 0)
            m_watches.push_back(wd);
    }
    m_pNotifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[4096];
        while (::read(m_inotify, buf, sizeof buf) > 0) {
        }
        Check();
    });
}

void CDeviceWatcher::Check()
{
    if (!m_bWatching)
        return;
    if (DeviceAvailable(m_strPath)) {
        Stop();
        if (m_onReturn)
            m_onReturn();
        return;
    }
    // A folder or link that came or went changes what is worth watching; what came while
    // the watches were renewed is caught by looking once more.
    Arm();
    if (DeviceAvailable(m_strPath)) {
        Stop();
        if (m_onReturn)
            m_onReturn();
    }
}
