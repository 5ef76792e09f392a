// A clock that stands still until the test moves it: commands time out, pauses end and file
// names get their dates only when the test says so. Installs itself while it lives.
#pragma once
#include "common/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <atomic>
#include <cstdint>

class CManualClock : public IClock {
public:
    CManualClock() { SetClock(this); }
    ~CManualClock() override { SetClock(nullptr); }
    std::int64_t SteadyMs() const override { return m_ms.load(); }
    QDateTime LocalNow() const override { return m_local.addMSecs(m_ms.load()); }
    void Advance(std::int64_t ms) { m_ms += ms; }
    void SetLocal(const QDateTime& t) { m_local = t; }

private:
    std::atomic<std::int64_t> m_ms{0};
    QDateTime m_local = QDateTime(QDate(2007, 6, 1), QTime(12, 0, 0));
};
