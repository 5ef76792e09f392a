// Records the window messages posted to the command panel, from before it exists: an
// application-wide event filter that keeps those addressed to a CCommandView.
#pragma once
#include "common/WinMessage.h"
#include "terminal/shell/CommandView.h"

#include <QCoreApplication>
#include <vector>

class CPanelMessages : public QObject {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CPanelMessages() { QCoreApplication::instance()->installEventFilter(this); }
    ~CPanelMessages() override { QCoreApplication::instance()->removeEventFilter(this); }

    int Count(UINT message, WPARAM w, LPARAM l) const
    {
        int n = 0;
        for (const Message& m : m_received)
            n += m.message == message && m.wParam == w && m.lParam == l;
        return n;
    }
    const std::vector<Message>& Received() const { return m_received; }
    void Clear() { m_received.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Before anything of the event is read: it may have been posted by another thread.
        SyncWithPostedMessages();
        if (e->type() == CWinMessageEvent::EventType() && dynamic_cast<CCommandView*>(watched)) {
            auto* m = static_cast<CWinMessageEvent*>(e);
            m_received.push_back({m->message, m->wParam, m->lParam});
        }
        return false;
    }

private:
    std::vector<Message> m_received;
};
