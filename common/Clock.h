// The clock that time-outs and dates are computed from; tests install one they move by hand
// (CManualClock, in the test-support library).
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
