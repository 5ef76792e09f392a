// Waits for a serial device path to come back after its device went away (a USB adapter
// unplugged, an instrument switched off, a simulator restarted): inotify on the folders the
// path runs through tells at once, and a slow poll covers what inotify cannot see (a folder
// this user may not watch, a file system without events). Runs on the thread that starts it
// (the GUI thread), through its event loop; the callback runs there too.
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDeviceWatcher : public QObject {
public:
    static constexpr int kPollMs = 1000;

    explicit CDeviceWatcher(std::function<void()> onReturn, QObject* parent = nullptr);
    ~CDeviceWatcher() override;

    // Watches until path can be used again, then stops and calls the callback once. When it
    // can already be used, the callback comes from the event loop, not from inside Start.
    // checkNow false: only a change or the next poll is looked at (after an attempt to use
    // the path failed, so a device that stays unusable is not tried in a tight loop).
    void Start(const std::string& path, bool checkNow = true);
    void Stop();
    bool IsWatching() const { return m_bWatching; }
    const std::string& Path() const { return m_strPath; }

    // The path leads to a device node this user may read and write (a link is followed).
    static bool DeviceAvailable(const std::string& path);

private:
    void Check();
    void Arm();
    void Disarm();

    std::function<void()> m_onReturn;
    std::string m_strPath;
    bool m_bWatching = false;
    int m_inotify = -1;
    std::vector<int> m_watches;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    QTimer m_poll;
};
