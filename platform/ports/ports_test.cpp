/*
 * Checks what callers may rely on from the port backends. The bus tests each build their own
 * SimBus on a virtual clock and attach small fake devices, so routing, refused claims and charged
 * time can be compared with exact numbers. The null backend and the host backend's error text are
 * checked without touching hardware.
 */
#include "ports/ports.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

using namespace orv::ports;

namespace {

// A device that remembers byte writes and answers reads from them.
class Registers : public PortDevice {
public:
    // A port never written reads 0, because the map creates a zero entry; an unclaimed port would
    // read FFh.
    uint8_t ioRead8(uint16_t port) override { return regs[port]; }
    void ioWrite8(uint16_t port, uint8_t v) override { regs[port] = v; }
    std::map<uint16_t, uint8_t> regs;
};

// A 16-bit data port that counts up on every word read.
class Counter : public Registers {
public:
    // Only the word read is replaced, so a string read reaches it through PortDevice's default
    // loop.
    uint16_t ioRead16(uint16_t) override { return next++; }
    uint16_t next = 100;
};

}  // namespace

TEST(SimBus, UnclaimedPortsReadAllOnes)
{
    orv::clock::VirtualClock clock(0, 0);
    SimBus bus(clock);
    EXPECT_EQ(bus.in8(0x300), 0xFF);
    EXPECT_EQ(bus.in16(0x300), 0xFFFF);
    bus.out8(0x300, 0x12);  // ignored
    EXPECT_EQ(bus.in8(0x300), 0xFF);
    uint16_t buf[3] = {};
    bus.ins16(0x300, buf, 3);
    EXPECT_EQ(buf[0], 0xFFFF);
    EXPECT_EQ(buf[2], 0xFFFF);
}

TEST(SimBus, ByteWordAndStringAccess)
{
    orv::clock::VirtualClock clock(0, 0);
    SimBus bus(clock);
    Registers regs;
    Counter counter;
    PortClaim a = bus.claim(0x300, 16, regs);
    PortClaim b = bus.claim(0x310, 2, counter);

    bus.out8(0x301, 0x5A);
    EXPECT_EQ(bus.in8(0x301), 0x5A);
    bus.out16(0x302, 0xBEEF);  // two byte writes, low byte first
    EXPECT_EQ(regs.regs[0x302], 0xEF);
    EXPECT_EQ(regs.regs[0x303], 0xBE);
    EXPECT_EQ(bus.in16(0x302), 0xBEEF);

    uint16_t buf[4] = {};
    bus.ins16(0x310, buf, 4);
    EXPECT_EQ(buf[0], 100);
    // Four word reads count 100, 101, 102, 103.
    EXPECT_EQ(buf[3], 103);
    // The claim covers 310h and 311h only.
    EXPECT_EQ(bus.in8(0x312), 0xFF);  // past the claim
}

TEST(SimBus, OverlappingClaimsAreRefused)
{
    orv::clock::VirtualClock clock(0, 0);
    SimBus bus(clock);
    Registers a, b;
    PortClaim first = bus.claim(0x300, 16, a);
    // 30Fh is the last port of the first claim.
    EXPECT_THROW((void)bus.claim(0x30F, 1, b), BusError);
    // 2F0h+17 ends at 300h, sharing exactly one port with the first claim.
    EXPECT_THROW((void)bus.claim(0x2F0, 17, b), BusError);
    EXPECT_THROW((void)bus.claim(0xFFF0, 17, b), BusError);
    // The neighbouring range is free. The claim ends with the block and gives its ports back.
    EXPECT_NO_THROW({ PortClaim ok = bus.claim(0x310, 16, b); });
    first.release();
    EXPECT_EQ(bus.in8(0x300), 0xFF);
    PortClaim again = bus.claim(0x300, 16, b);
    // The bus keeps a pointer to the device, so a register set after the claim is still seen.
    b.regs[0x300] = 7;
    EXPECT_EQ(bus.in8(0x300), 7);
}

TEST(SimBus, EveryAccessChargesTheClock)
{
    orv::clock::VirtualClock clock(0, 0);
    SimBus bus(clock);
    bus.in8(0x300);
    bus.out16(0x300, 1);
    // One byte read and one word write at 1 us each; unclaimed ports cost the same.
    EXPECT_EQ(clock.peekMicros(), 2u);
    uint16_t buf[10];
    bus.ins16(0x300, buf, 10);
    // Ten words add 10 us to the 2 already charged.
    EXPECT_EQ(clock.peekMicros(), 12u);
    bus.setAccessCostMicros(3);
    bus.in8(0x300);
    EXPECT_EQ(clock.peekMicros(), 15u);
    // Counts accesses whatever they cost: 1+1+10+1.
    EXPECT_EQ(bus.accessCount(), 13u);
}

TEST(NullPorts, ReadAllOnes)
{
    NullPorts none;
    EXPECT_EQ(none.in8(0x220), 0xFF);
    EXPECT_EQ(none.in16(0x220), 0xFFFF);
}

TEST(HostPorts, PermissionMessageNamesWhatIsNeeded)
{
    // Formatting only: tests never open the host backend.
    const std::string msg = HostPorts::describeFailure(0x300, EPERM);
    // The end of the block is 300h+15 = 30Fh.
    EXPECT_NE(msg.find("300h-30Fh"), std::string::npos) << msg;
    EXPECT_NE(msg.find("root"), std::string::npos);
    EXPECT_NE(msg.find("CAP_SYS_RAWIO"), std::string::npos);
}
