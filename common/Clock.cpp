/*
 * Keeps one process-wide pointer to the clock in use; while it is null, Clock() hands out a static
 * clock built on std::chrono and Qt.
 */
#include "Clock.h"

#include <chrono>

namespace {
class CSystemClock : public IClock {
public:
    std::int64_t SteadyMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime LocalNow() const override { return QDateTime::currentDateTime(); }
};
CSystemClock g_system;
std::atomic<IClock*> g_clock{nullptr};
} // namespace

IClock& Clock()
{
    // Loaded once, so a SetClock(nullptr) between test and use cannot yield a null reference.
    IClock* c = g_clock.load();
    return c ? *c : g_system;
}

void SetClock(IClock* clock) { g_clock.store(clock); }
