/*
 * Time comes either from the host or from a counter that moves only when it is read, charged or
 * told to wait. Tick counts are derived from those readings, and one shared slot holds the clock
 * that the whole process uses. Replacing the slot's content, for good or for a scope, redirects
 * later calls of current().
 */
#include "clock/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace orv::clock {

namespace {

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<Clock>& slot()
{
    // Built on first use, so current() works even before any install.
    static std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace

uint32_t Clock::dosTicks()
{
    // Microseconds since local midnight, then scaled to the day's tick count.
    const int64_t day = static_cast<int64_t>(kMicrosPerDay);
    // The second modulo folds times before 1970 into the day: -1 becomes the last microsecond, not
    // a negative number.
    const uint64_t usOfDay = static_cast<uint64_t>(((wallMicros() % day) + day) % day);
    return static_cast<uint32_t>((usOfDay * kDosTicksPerDay) / kMicrosPerDay);
}

RealClock::RealClock() : startNs_(steadyNs()) {}

uint64_t RealClock::nowMicros()
{
    return static_cast<uint64_t>((steadyNs() - startNs_) / 1000);
}

void RealClock::waitMicros(uint64_t us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int64_t RealClock::wallMicros()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    const int64_t utcUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The offset is the one in force at this instant, so summer time is included; an hour east of
    // UTC adds 3600 seconds.
    return utcUs + static_cast<int64_t>(local.tm_gmtoff) * 1'000'000;
}

VirtualClock::VirtualClock(int64_t wallStart, uint64_t readCostUs)
    : wallStart_(wallStart), readCostUs_(readCostUs)
{
}

uint64_t VirtualClock::nowMicros()
{
    // The cost is added before returning, which lets a polling loop reach its deadline.
    nowUs_ += readCostUs_;
    return nowUs_;
}

int64_t VirtualClock::wallMicros()
{
    return wallStart_ * 1'000'000 + static_cast<int64_t>(nowUs_);
}

Clock& current()
{
    return *slot();
}

void install(std::shared_ptr<Clock> clock)
{
    slot() = std::move(clock);
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) : previous_(slot())
{
    slot() = std::move(clock);
}

ScopedClock::~ScopedClock()
{
    slot() = std::move(previous_);
}

}  // namespace orv::clock
