/*
 * The virtual clock is driven by hand here, so hours and midnights pass without real waiting. Most
 * cases use a read cost of 0 so that checking the time does not change it; only the last test
 * sleeps on the host clock.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

using namespace orv::clock;

TEST(VirtualClock, EveryReadCostsItsPrice)
{
    VirtualClock c(0, 5);
    EXPECT_EQ(c.nowMicros(), 5u);
    EXPECT_EQ(c.nowMicros(), 10u);
    c.setReadCostMicros(0);
    EXPECT_EQ(c.nowMicros(), 10u);
    c.chargeMicros(7);
    EXPECT_EQ(c.nowMicros(), 17u);
}

TEST(VirtualClock, WaitsJumpInstantly)
{
    VirtualClock c(0, 0);
    c.waitMs(3'600'000);  // an hour
    EXPECT_EQ(c.peekMicros(), 3'600'000'000ULL);
    EXPECT_EQ(c.tickCountMs(), 3'600'000u);
}

TEST(VirtualClock, BusyWaitOfSecondsTerminates)
{
    VirtualClock c(0, 1);
    const uint32_t start = c.tickCountMs();
    uint64_t reads = 0;
    // Each pass reads the clock once and so moves it 1 microsecond; some five million passes reach
    // the limit.
    while (c.tickCountMs() - start < 5000)
        ++reads;
    EXPECT_GT(reads, 1000u);
    EXPECT_GE(c.peekMicros(), 5'000'000u);
}

TEST(Clock, TickCountWrapsAtTwoToThe32)
{
    VirtualClock c(0, 0);
    c.setTickCountMs(0xFFFFFFF0u);
    EXPECT_EQ(c.tickCountMs(), 0xFFFFFFF0u);
    // 0x10 milliseconds carry 0xFFFFFFF0 exactly to 2^32, which reads as 0. The 5 added later make
    // 0x15 in all.
    c.advanceMicros(0x10 * 1000);
    EXPECT_EQ(c.tickCountMs(), 0u);
    c.advanceMicros(5 * 1000);
    // Elapsed time computed with unsigned subtraction survives the wrap.
    EXPECT_EQ(c.tickCountMs() - 0xFFFFFFF0u, 0x15u);
}

TEST(Clock, DosTicksFollowTheTimeOfDay)
{
    // Midnight: 0 ticks; noon: half a day; the count restarts at midnight.
    VirtualClock c(86400 * 100, 0);
    EXPECT_EQ(c.dosTicks(), 0u);
    c.advanceMicros(kMicrosPerDay / 2);
    EXPECT_EQ(c.dosTicks(), kDosTicksPerDay / 2);
    c.advanceMicros(kMicrosPerDay / 2 - 1);
    // One microsecond before midnight the division rounds down to the last tick, so the full day's
    // count never appears.
    EXPECT_EQ(c.dosTicks(), kDosTicksPerDay - 1);
    c.advanceMicros(1);
    EXPECT_EQ(c.dosTicks(), 0u);
    // About 18.2 ticks a second.
    c.advanceMicros(10'000'000);
    EXPECT_EQ(c.dosTicks(), 182u);
}

TEST(Clock, WallTimeAdvancesWithVirtualTime)
{
    VirtualClock c(1000, 0);
    EXPECT_EQ(c.wallSeconds(), 1000);
    c.advanceMicros(2'500'000);
    // 1002.5 seconds round down.
    EXPECT_EQ(c.wallSeconds(), 1002);
}

TEST(Clock, ScopedInstallRestores)
{
    auto v = std::make_shared<VirtualClock>(0, 0);
    Clock* before = &current();
    {
        ScopedClock scope(v);
        EXPECT_EQ(&current(), v.get());
    }
    EXPECT_EQ(&current(), before);
}

TEST(RealClock, IsMonotonic)
{
    RealClock c;
    const uint64_t a = c.nowMicros();
    c.waitMicros(1000);
    // The sleep lasts at least the time asked for, so only a lower bound can be tested.
    EXPECT_GE(c.nowMicros(), a + 1000);
    EXPECT_FALSE(c.isVirtual());
}
