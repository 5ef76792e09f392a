#include "WinMessage.h"
#include "QueueCall.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::mutex g_sendMutex;
std::condition_variable g_sendDone;
std::atomic<bool> g_abandoned{false};
// Every message is published here before it is queued and read here before it is handled.
// Qt's queue already orders the two; this makes the order visible to ThreadSanitizer, which
// cannot see inside Qt.
std::atomic<unsigned> g_published{0};

template <class Event>
Event* Published(Event* e)
{
    g_published.fetch_add(1, std::memory_order_release);
    return e;
}

struct PendingSend {
    bool done = false;
    LRESULT result = 0;
};

// Carries a sent message to the receiver's thread and wakes the sender when handled.
class CSentMessageEvent : public CWinMessageEvent {
public:
    CSentMessageEvent(UINT m, WPARAM w, LPARAM l, std::shared_ptr<PendingSend> p)
        : CWinMessageEvent(m, w, l), pending(std::move(p)) {}
    ~CSentMessageEvent() override
    {
        // Also runs when the event is discarded (receiver gone): the sender must not wait forever.
        {
            std::lock_guard lock(g_sendMutex);
            pending->done = true;
        }
        g_sendDone.notify_all();
    }
    std::shared_ptr<PendingSend> pending;
};

} // namespace

CWinMessageEvent::CWinMessageEvent(UINT m, WPARAM w, LPARAM l)
    : QEvent(EventType()), message(m), wParam(w), lParam(l) {}

QEvent::Type CWinMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

std::mutex& QueueCallOrder()
{
    static std::mutex order;
    return order;
}

void SyncWithPostedMessages()
{
    (void)g_published.load(std::memory_order_acquire);
}

bool DispatchWinMessage(QEvent* event, CMsgReceiver* receiver)
{
    SyncWithPostedMessages();
    if (event->type() != CWinMessageEvent::EventType())
        return false;
    auto* msg = static_cast<CWinMessageEvent*>(event);
    LRESULT r = receiver->WindowProc(msg->message, msg->wParam, msg->lParam);
    if (auto* sent = dynamic_cast<CSentMessageEvent*>(msg)) {
        std::lock_guard lock(g_sendMutex);
        sent->pending->result = r;
    }
    return true;
}

bool PostMsg(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
        return false;
    QCoreApplication::postEvent(receiver, Published(new CWinMessageEvent(message, wParam, lParam)));
    return true;
}

LRESULT SendMsg(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam,
                const std::atomic<bool>* cancel)
{
    if (!receiver)
        return 0;
    if (receiver->thread() == QThread::currentThread()) {
        auto* r = dynamic_cast<CMsgReceiver*>(receiver);
        return r ? r->WindowProc(message, wParam, lParam) : 0;
    }
    if (g_abandoned.load())
        return 0;
    auto pending = std::make_shared<PendingSend>();
    QCoreApplication::postEvent(receiver, Published(new CSentMessageEvent(message, wParam, lParam, pending)));
    std::unique_lock lock(g_sendMutex);
    g_sendDone.wait(lock, [&] {
        return pending->done || g_abandoned.load() || (cancel && cancel->load());
    });
    return pending->done ? pending->result : 0;
}

void WakeBlockedSenders()
{
    { std::lock_guard lock(g_sendMutex); }
    g_sendDone.notify_all();
}

void AbandonBlockedSends(bool abandon)
{
    g_abandoned.store(abandon);
    WakeBlockedSenders();
}
