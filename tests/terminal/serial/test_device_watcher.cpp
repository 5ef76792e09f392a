// Waiting for a device path to come back: through a link that appears, a folder that appears
// with it, a stale link replaced, and a node that becomes the user's to open.
#include "SerialTestSupport.h"

#include "terminal/serial/DeviceWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include "QmTestWait.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(DeviceWatcher, TellsWhichPathsLeadToAUsableDevice)
{
    CPtyPair pty;
    QTemporaryDir dir;
    const std::string link = dir.filePath("link").toStdString();
    const std::string file = dir.filePath("file").toStdString();
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(CDeviceWatcher::DeviceAvailable(pty.SlavePath()));
    EXPECT_TRUE(CDeviceWatcher::DeviceAvailable(link));
    EXPECT_FALSE(CDeviceWatcher::DeviceAvailable(file)) << "not a device";
    EXPECT_FALSE(CDeviceWatcher::DeviceAvailable(dir.filePath("missing").toStdString()));
    EXPECT_FALSE(CDeviceWatcher::DeviceAvailable(""));
}

TEST(DeviceWatcher, SeesThePathReturn)
{
    CPtyPair pty;
    struct Case {
        const char* what;
        const char* path;      // inside the temporary folder
        const char* stale;     // a link there from the start, to a device that is gone
    } cases[] = {
        {"a link appears in its folder", "qmx64", nullptr},
        {"the folder appears with the link", "serial/by-id/usb-QMX", nullptr},
        {"a stale link is replaced", "qmx64", "/nonexistent/pts/77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string path = dir.filePath(c.path).toStdString();
        if (c.stale) {
            ASSERT_EQ(::symlink(c.stale, path.c_str()), 0);
        }
        int calls = 0;
        CDeviceWatcher watcher([&] { ++calls; });
        watcher.Start(path);
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(watcher.IsWatching());

        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(QString::fromStdString(path)).path()));
        // As the simulator and udev do: a new link moved into place.
        const std::string fresh = path + ".new";
        ASSERT_EQ(::symlink(pty.SlavePath().c_str(), fresh.c_str()), 0);
        ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
        // Within the bound, well before the slow poll: inotify tells.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, CDeviceWatcher::kPollMs / 2);
        EXPECT_FALSE(watcher.IsWatching());
    }
}

TEST(DeviceWatcher, ADeviceAlreadyThereIsToldFromTheEventLoop)
{
    CPtyPair pty;
    int calls = 0;
    CDeviceWatcher watcher([&] { ++calls; });
    watcher.Start(pty.SlavePath());
    EXPECT_EQ(calls, 0) << "not from inside Start";
    QTRY_COMPARE(calls, 1);
    watcher.Start(pty.SlavePath());
    watcher.Stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1) << "a stopped watcher tells nothing";
}

TEST(DeviceWatcher, ANodeBecomesTheUsersToOpen)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any node: runs as the unprivileged user below";
    // The pty is this user's own; taking its rights away stands in for the node udev creates
    // before it gives it to the dialout group.
    CPtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0), 0);
    int calls = 0;
    CDeviceWatcher watcher([&] { ++calls; });
    watcher.Start(pty.SlavePath());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0620), 0);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, CDeviceWatcher::kPollMs / 2);
}

} // namespace
