// A functor queued to another thread's event loop, ordered like a posted message.
#pragma once
#include "WinMessage.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

// The poster's half of the pairing SyncWithPostedMessages() completes (WinMessage.cpp).
void PublishPostedMessage();

// Runs f on the receiver's thread from its event loop: what the caller wrote before (the
// functor's own captures included) is seen there, also by ThreadSanitizer, which cannot see
// the ordering inside Qt's queue.
template <class F>
void QueueCall(QObject* receiver, F f)
{
    PublishPostedMessage();
    QMetaObject::invokeMethod(
        receiver,
        [f = std::move(f)]() mutable {
            SyncWithPostedMessages();
            f();
        },
        Qt::QueuedConnection);
}
