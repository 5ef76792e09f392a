// The message layer: window messages keep their ids and are delivered to QObject receivers.
//  - PostMsg queues the message to the receiver's thread; every post is handled once, in order.
//  - SendMsg calls the receiver directly on its own thread; from another thread it blocks until
//    the receiver's thread has handled it. A blocked sender can be released (see
//    AbandonBlockedSends), so a thread waiting on the GUI can never deadlock a shutdown.
// A receiver derives from CMessageWindow<QtBase> and overrides WindowProc.
#pragma once
#include "WinTypes.h"

#include <QEvent>
#include <QObject>
#include <atomic>

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr UINT WM_ALGORITHM_FINAL_CONSTRUCT = WM_USER + 500;
constexpr UINT WM_SERIAL_LINK_STATUS = WM_USER + 503;
constexpr UINT WM_COMMANDVIEW_FINAL_CONSTRUCT = WM_USER + 508;
constexpr UINT WM_COMMAND_SET_STATE = WM_USER + 510;
constexpr UINT WM_KEY_TRAPPED = WM_USER + 511;
constexpr UINT WM_COMMAND_PROCESSOR_REPORT = WM_USER + 512;
constexpr UINT WM_COMMAND_FINISHED = WM_USER + 513;
constexpr UINT WM_UPLOAD_OPTIONS_DIALOG = WM_USER + 517;
constexpr UINT WM_MAINFRAME_FINAL_CONSTRUCT = WM_USER + 518;
constexpr UINT WM_SENDCOMMANDSFRAME_FINAL_CONSTRUCT = WM_USER + 519;
constexpr UINT WM_SERIALFRAME_FINAL_CONSTRUCT = WM_USER + 520;
constexpr UINT WM_FIT_COMMAND_PANEL = WM_USER + 523;
// The serial reader found its device gone (posted before the link's status 0): link id / errno.
constexpr UINT WM_SERIAL_LINK_LOST = WM_USER + 524;
constexpr UINT WM_TERMINAL_ADD_CHAR = WM_USER + 1001;
constexpr UINT WM_TERMINAL_KEY = WM_USER + 1002;

// Anything that takes window messages.
class CMsgReceiver {
public:
    virtual ~CMsgReceiver() = default;
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// The event that carries a posted message.
class CWinMessageEvent : public QEvent {
public:
    CWinMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
    static QEvent::Type EventType();
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// For an event() override that looks at an event before DispatchWinMessage does: makes the
// poster's writes to a message visible to ThreadSanitizer first (one plain load otherwise).
void SyncWithPostedMessages();

// Dispatches a CWinMessageEvent to the receiver; false for every other event.
bool DispatchWinMessage(QEvent* event, CMsgReceiver* receiver);

// Receiver base over any QObject class (QWidget, QMainWindow, QObject, ...).
template <class QtBase>
class CMessageWindow : public QtBase, public CMsgReceiver {
public:
    using QtBase::QtBase;

protected:
    bool event(QEvent* e) override
    {
        if (DispatchWinMessage(e, this))
            return true;
        return QtBase::event(e);
    }
};

// Queues the message to the receiver's thread. False when there is no receiver.
bool PostMsg(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Runs the message on the receiver's thread and returns its result. From another thread the
// caller waits; it gives up (returning 0) when *cancel becomes true or when blocked sends are
// abandoned. The receiver must derive from CMsgReceiver; a null receiver returns 0.
LRESULT SendMsg(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                const std::atomic<bool>* cancel = nullptr);

// Wakes every thread blocked in SendMsg so it can see its cancel flag.
void WakeBlockedSenders();
// From now on SendMsg from other threads returns at once with 0 and waiting ones are released.
// Used at program end, when the GUI thread stops handling messages.
void AbandonBlockedSends(bool abandon = true);
