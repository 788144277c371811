// The one time source of both programs and of the simulated hardware.
//
// Program code asks the clock for the Windows millisecond tick count or the
// DOS tick count; the simulator asks for monotonic microseconds. Nothing else
// in the project reads the system clock or sleeps.
//
// Two implementations: RealClock follows a steady host clock; VirtualClock
// advances by a fixed cost on every read and every charged port access and
// jumps on explicit waits, so busy-waits of seconds run instantly and the
// same run gives the same times.
#pragma once

#include <cstdint>
#include <memory>

namespace orv::clock {

// DOS counts 1 573 040 ticks a day (the 8253 timer at 1 193 180 Hz / 65536,
// about 18.2 per second) and the count restarts at midnight.
inline constexpr uint32_t kDosTicksPerDay = 1573040;
inline constexpr uint64_t kMicrosPerDay = 86'400'000'000ULL;

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic microseconds since the clock was made. On the virtual clock
    // every call costs readCost microseconds.
    virtual uint64_t nowMicros() = 0;

    // Waits for at least `us` microseconds: the real clock sleeps, the virtual
    // clock jumps.
    virtual void waitMicros(uint64_t us) = 0;

    // Accounts for time that a hardware access takes (an ISA bus cycle). The
    // real clock ignores it: the access itself takes the time.
    virtual void chargeMicros(uint64_t us) = 0;

    // Microseconds since 1970-01-01 00:00 local time, for file stamps, dates
    // and the DOS time of day.
    virtual int64_t wallMicros() = 0;
    int64_t wallSeconds() { return floorDiv(wallMicros(), 1'000'000); }

    virtual bool isVirtual() const = 0;

    // Windows' GetTickCount: milliseconds since start-up plus the boot offset,
    // wrapping at 2^32 (about 49.7 days).
    uint32_t tickCountMs() { return static_cast<uint32_t>(nowMicros() / 1000 + tickOffsetMs_); }

    // The BIOS tick count at 0040:006C: ticks since midnight of wall time.
    uint32_t dosTicks();

    // Sets what tickCountMs reads at this instant (tests use it to reach the
    // wrap; real runs leave the count at 0 at start-up).
    void setTickCountMs(uint32_t ms) { tickOffsetMs_ = ms - static_cast<uint32_t>(nowMicros() / 1000); }

    void waitMs(uint32_t ms) { waitMicros(uint64_t{ms} * 1000); }

protected:
    static int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

private:
    uint32_t tickOffsetMs_ = 0;
};

class RealClock final : public Clock {
public:
    RealClock();
    uint64_t nowMicros() override;
    void waitMicros(uint64_t us) override;
    void chargeMicros(uint64_t) override {}
    int64_t wallMicros() override;
    bool isVirtual() const override { return false; }

private:
    int64_t startNs_;
};

class VirtualClock final : public Clock {
public:
    // `wallStart` is the wall time (seconds since 1970, local) at virtual time 0.
    explicit VirtualClock(int64_t wallStart = 764'294'400 /* 1994-03-22 00:00 */, uint64_t readCostUs = 1);
    uint64_t nowMicros() override;
    void waitMicros(uint64_t us) override { nowUs_ += us; }
    void chargeMicros(uint64_t us) override { nowUs_ += us; }
    int64_t wallMicros() override;
    bool isVirtual() const override { return true; }

    // Tests step the clock and read it without the read cost.
    void advanceMicros(uint64_t us) { nowUs_ += us; }
    uint64_t peekMicros() const { return nowUs_; }
    void setReadCostMicros(uint64_t us) { readCostUs_ = us; }

private:
    uint64_t nowUs_ = 0;
    int64_t wallStart_;
    uint64_t readCostUs_;
};

// The clock of the running process. Executables install one at start-up;
// until then a real clock serves. Code that has no clock handed to it (the
// Windows and DOS service shims) reads this one.
Clock& current();
void install(std::shared_ptr<Clock> clock);

// Installs a clock for the lifetime of a scope and restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace orv::clock
