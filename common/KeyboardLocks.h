// The state of the keyboard's lock keys (Caps Lock, Num Lock, Scroll Lock) for the status
// bar's CAP, NUM and SCRL indicators, where the windowing system tells it: on X11 through the
// keyboard's indicator state. Wayland and the offscreen platform do not tell it; there the
// state stays unknown and the indicators grey.
#pragma once
#include <QObject>

#include <functional>
#include <optional>

struct SKeyboardLocks {
    // Empty: the platform does not tell.
    std::optional<bool> bCaps, bNum, bScroll;
    bool operator==(const SKeyboardLocks&) const = default;
};

// Asks the windowing system once (a round trip to the X server at most).
SKeyboardLocks ReadKeyboardLocks();

// Tests replace the platform's answer; nullptr goes back to it.
void SetKeyboardLockReader(std::function<SKeyboardLocks()> reader);

// Reads the state again after a lock key went down or up and when the program becomes the
// active one (the keys may have changed in another program meanwhile), and tells onChange
// when it differs. The first reading runs from the event loop, so start-up never waits for it.
class CKeyboardLockWatch : public QObject {
public:
    CKeyboardLockWatch(QObject* parent, std::function<void(const SKeyboardLocks&)> onChange);
    ~CKeyboardLockWatch() override;

    const SKeyboardLocks& Locks() const { return m_locks; }
    // Reads now and tells onChange when the state differs.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScheduleRefresh();

    std::function<void(const SKeyboardLocks&)> m_onChange;
    SKeyboardLocks m_locks;
    bool m_bScheduled = false;
};
