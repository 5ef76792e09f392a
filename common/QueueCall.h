// A functor queued to another thread's event loop, ordered so that ThreadSanitizer sees it.
#pragma once
#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

// Held while a call is queued and taken by the receiver before the call runs (WinMessage.cpp).
std::mutex& QueueCallOrder();

// Runs f on the receiver's thread from its event loop. Qt's queue already orders the two
// sides, but ThreadSanitizer cannot see inside it: the lock makes what the caller wrote
// before, and the copy of the functor Qt makes while queueing it, visible to the receiver.
// (A release before queueing is not enough: Qt copies the functor after it.)
template <class F>
void QueueCall(QObject* receiver, F f)
{
    std::lock_guard queueing(QueueCallOrder());
    QMetaObject::invokeMethod(
        receiver,
        [f = std::move(f)]() mutable {
            { std::lock_guard after(QueueCallOrder()); }
            f();
        },
        Qt::QueuedConnection);
}
