// The clock that time-outs and dates are computed from; tests install a CManualClock.
#pragma once
#include <QDateTime>
#include <atomic>
#include <cstdint>

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds (for time-outs and pauses measured against the clock).
    virtual std::int64_t SteadyMs() const = 0;
    // The local wall-clock time (for file names and dates).
    virtual QDateTime LocalNow() const = 0;
};

IClock& Clock();
void SetClock(IClock* clock);  // not owned; nullptr restores the system clock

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
