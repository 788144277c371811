/*
 * Checks the emulated PC's drivers from the side a DOS program or the host sees: values go in
 * through registers, ports and host events, and results are read back from registers, memory and
 * the driver objects. Mouse, keyboard, expanded memory and far heap are tested on their own, while
 * the Pc tests build a whole machine from a MachineSpec. Time comes from a VirtualClock advanced
 * by hand. Driver state carries over between the calls of a test, so their order matters.
 */
#include "pc.h"

#include "clock/clock.h"
#include "config/config.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

using namespace orv::dos;

namespace {

MachineSpec noDrives()
{
    MachineSpec m;
    m.drives.clear();
    m.drives.push_back({.letter = 'C', .root = std::filesystem::temp_directory_path()});  // nothing is written
    return m;
}

}  // namespace

TEST(MachineKeys, CommandLineOverrides)
{
    // The machine keys have to be in the schema before CommandLine is built from it, and finish()
    // comes after CLI11 has parsed the arguments.
    auto schema = orv::config::Schema::core();
    addMachineKeys(schema);
    CLI::App app;
    orv::config::CommandLine cl(schema, app);
    const char* argv[] = {"orvdos", "--adapter", "tseng4000", "--no-mouse", "--no-ems", "--far-heap", "300000",
                          "--cpu", "8086"};
    app.parse(9, const_cast<char**>(argv));
    const MachineSpec m = machineFromConfig(cl.finish());
    EXPECT_EQ(m.adapter, Adapter::Tseng4000);
    EXPECT_FALSE(m.mousePresent);
    EXPECT_FALSE(m.emsPresent);
    EXPECT_EQ(m.farHeapBytes, 300000u);
    EXPECT_EQ(m.cpu, CpuClass::I8086);
    ASSERT_EQ(m.drives.size(), 3u);  // A:, its alias B:, C:
    EXPECT_EQ(m.drives[1].aliasOf, 'A');
    EXPECT_THROW(orv::config::loadString(schema, "[dos]\nadapter = \"cga\"\n", "t", {}), orv::config::ConfigError);
}

TEST(Keyboard, QueueShiftAndWaiting)
{
    Keyboard k;
    uint16_t key = 0;
    EXPECT_FALSE(k.peek(key));
    EXPECT_EQ(k.read(), 0);  // nothing can come
    // Twenty keys go into a queue of 15: 1E61h to 1E6Fh stay and the last five are dropped, so the
    // front is still the first key.
    for (int i = 0; i < 20; ++i)
        k.push(static_cast<uint16_t>(0x1E61 + i));
    EXPECT_EQ(k.queued(), Keyboard::kQueueKeys);
    ASSERT_TRUE(k.peek(key));
    EXPECT_EQ(key, 0x1E61);
    EXPECT_EQ(k.read(), 0x1E61);
    k.setShiftState(shift::LeftShift | shift::Ctrl);
    EXPECT_EQ(k.shiftState(), 0x06);
    Keyboard w;
    int waits = 0;
    // The first two calls return true without a key, so read() finds the queue empty and asks
    // again; the third pushes Enter and ends the wait.
    w.setWaitHook([&] {
        if (++waits == 3)
            w.push(0x1C0D);
        return true;
    });
    EXPECT_EQ(w.read(), 0x1C0D);
    EXPECT_EQ(waits, 3);
}

TEST(Mouse, DriverFunctions)
{
    Mouse m(true);
    Regs r;
    r.ax = 0x0000;
    m.call(r);
    EXPECT_EQ(r.ax, 0xFFFF);
    r = {};
    r.ax = 0x0007;
    r.cx = 8;
    r.dx = 631;
    m.call(r);
    r = {};
    r.ax = 0x0008;
    r.cx = 0;
    r.dx = 479;
    m.call(r);
    r = {};
    r.ax = 0x0004;
    m.call(r);  // to the top left corner: clamped into the limits
    EXPECT_EQ(m.x(), 8);
    EXPECT_EQ(m.y(), 0);
    m.hostMoveTo(100, 50);
    m.hostButtons(1);
    r = {};
    r.ax = 0x0003;
    m.call(r);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 50);
    r = {};
    r.ax = 0x000B;
    m.call(r);
    // The move from (8, 0) to (100, 50) is 92 pixels across and 50 down, which gives 92 and 50 *
    // 16 / 8 = 100 mickeys.
    EXPECT_EQ(static_cast<int16_t>(r.cx), 92);
    EXPECT_EQ(static_cast<int16_t>(r.dx), 100);  // 16 mickeys per 8 pixels vertically
    r = {};
    r.ax = 0x000B;
    m.call(r);
    EXPECT_EQ(r.cx, 0);
    m.hostMoveTo(5000, 5000);
    EXPECT_EQ(m.x(), 631);
    EXPECT_EQ(m.y(), 479);
    // Show and hide nest as the driver's cursor flag does.
    r = {};
    r.ax = 1;
    m.call(r);
    EXPECT_TRUE(m.pointerShown());
    // Two hides and one show after the first show leave one hide unmatched, so the pointer stays
    // hidden.
    r.ax = 2;
    m.call(r);
    r.ax = 2;
    m.call(r);
    r.ax = 1;
    m.call(r);
    EXPECT_FALSE(m.pointerShown());
    // State save and restore.
    r = {};
    r.ax = 0x0042;
    m.call(r);
    ASSERT_EQ(r.ax, 0xFFFF);
    // Function 42h returns the size of the state block in BX, so the buffer is sized before r is
    // cleared.
    std::vector<uint8_t> state(r.bx);
    r = {};
    r.ax = 0x0050;
    r.buffer = state.data();
    m.call(r);
    EXPECT_EQ(r.ax, 0xFFFF);
    m.hostMoveTo(10, 10);
    r = {};
    r.ax = 0x0052;
    r.buffer = state.data();
    m.call(r);
    EXPECT_EQ(m.x(), 631);
    // Without a driver nothing answers.
    Mouse none(false);
    r = {};
    none.call(r);
    EXPECT_EQ(r.ax, 0);
}

TEST(Ems, AllocateMapAndRelease)
{
    Ems e(40);
    Regs r;
    // The status comes back in AH, over the function number, so AX is loaded again before each
    // call.
    r.ax = 0x4600;
    e.call(r);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 0x40);
    r.ax = 0x4200;
    e.call(r);
    EXPECT_EQ(r.bx, 40);
    EXPECT_EQ(r.dx, 40);
    r.ax = 0x4300;
    r.bx = 41;
    e.call(r);
    EXPECT_EQ(r.ah(), static_cast<uint8_t>(EmsStatus::NotEnoughTotal));
    r.ax = 0x4300;
    r.bx = 30;
    e.call(r);
    ASSERT_EQ(r.ah(), 0);
    const uint16_t handle = r.dx;
    r.ax = 0x4300;
    r.bx = 11;
    e.call(r);
    EXPECT_EQ(r.ah(), static_cast<uint8_t>(EmsStatus::NotEnoughFree));
    // Two logical pages keep their own bytes through the frame.
    for (uint16_t page : {uint16_t{3}, uint16_t{29}}) {
        r.ax = 0x4400;
        r.bx = page;
        r.dx = handle;
        e.call(r);
        ASSERT_EQ(r.ah(), 0);
        e.framePage(0)[100] = static_cast<uint8_t>(page);
    }
    // Page 29 was written last at this same frame offset; finding 3 shows that mapping switches
    // the page behind the frame.
    r.ax = 0x4400;
    r.bx = 3;
    r.dx = handle;
    e.call(r);
    EXPECT_EQ(e.framePage(0)[100], 3);
    r.ax = 0x4400;
    r.bx = 30;
    r.dx = handle;
    e.call(r);
    EXPECT_EQ(r.ah(), static_cast<uint8_t>(EmsStatus::LogicalPageRange));
    r.ax = 0x4404;
    r.bx = 0;
    r.dx = handle;
    e.call(r);
    EXPECT_EQ(r.ah(), static_cast<uint8_t>(EmsStatus::PhysicalPageRange));
    r.ax = 0x4500;
    r.dx = handle;
    e.call(r);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(e.freePages(), 40);
    EXPECT_EQ(e.framePage(0), nullptr);
    r.ax = 0x4400;
    r.dx = handle;
    e.call(r);
    EXPECT_EQ(r.ah(), static_cast<uint8_t>(EmsStatus::InvalidHandle));
}

TEST(Pc, VectorsShowWhichDriversAreLoaded)
{
    orv::clock::VirtualClock clock;
    MachineSpec with = noDrives();
    Pc a(with, clock);
    const FarPtr ems = a.memory().vector(0x67);
    // Programs detect the driver by the device name at offset 10 of the INT 67h handler's segment;
    // the ninth byte stays 0 to end the string.
    char name[9] = {};
    a.memory().copyOut(FarPtr{ems.seg, 10}, name, 8);
    EXPECT_STREQ(name, "EMMXXXX0");
    // CFh is the IRET opcode. A vector without a driver points at a bare return, so another first
    // byte means a handler is installed.
    EXPECT_NE(a.memory().byte(a.memory().vector(0x33)), 0xCF);
    MachineSpec without = noDrives();
    without.emsPresent = false;
    without.mousePresent = false;
    without.cpu = CpuClass::I8086;
    Pc b(without, clock);
    EXPECT_EQ(b.memory().byte(b.memory().vector(0x33)), 0xCF);
    b.memory().copyOut(FarPtr{b.memory().vector(0x67).seg, 10}, name, 8);
    EXPECT_STRNE(name, "EMMXXXX0");
    EXPECT_EQ(b.ems(), nullptr);
    // On PUSH SP an 8086 stores the already decremented SP, while processors from the 286 on store
    // the old value.
    EXPECT_TRUE(b.pushSpStoresDecremented());
    EXPECT_FALSE(a.pushSpStoresDecremented());
}

TEST(Pc, SpeakerRecordsBeepsOnTheClock)
{
    orv::clock::VirtualClock clock(0, 0);
    Pc pc(noDrives(), clock);
    auto& io = pc.io();
    const uint16_t divisor = static_cast<uint16_t>(Speaker::kTimerHz / 1000);
    io.out8(0x43, 0xB6);
    io.out8(0x42, static_cast<uint8_t>(divisor));
    io.out8(0x42, static_cast<uint8_t>(divisor >> 8));
    // Setting the low two bits of port 61h starts the tone and clearing them ends it; the read
    // before each write keeps the other bits.
    io.out8(0x61, static_cast<uint8_t>(io.in8(0x61) | 3));
    clock.advanceMicros(100'000);
    io.out8(0x61, static_cast<uint8_t>(io.in8(0x61) & ~3));
    ASSERT_EQ(pc.speaker().beeps().size(), 1u);
    EXPECT_EQ(pc.speaker().beeps()[0].frequencyHz, 1000u);
    EXPECT_NEAR(static_cast<double>(pc.speaker().beeps()[0].durationUs), 100'000.0, 10.0);
}

TEST(FarHeap, CountsParagraphsAndRefusesWhenFull)
{
    FarHeap h(1000);
    void* a = h.allocate(100);  // 7 paragraphs with the header
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(h.freeBytes(), 1000u - 128);
    // Only 872 bytes are left, so 900 are refused, and the refusal must not change the count
    // checked below.
    EXPECT_EQ(h.allocate(900), nullptr);
    EXPECT_TRUE(h.release(a));
    EXPECT_FALSE(h.release(a));
    EXPECT_EQ(h.freeBytes(), 1000u);
}

TEST(Keyboard, KeyScripts)
{
    EXPECT_EQ(parseKeyScript("aZ1!{Enter}{esc}{F10}{f1}{PgDn}{{ \\"),
              (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x0231, 0x0221, key::Enter, key::Esc, 0x4400, 0x3B00, key::PgDn,
                                     0x1A7B, 0x3920, 0x2B5C}));
    EXPECT_THROW(parseKeyScript("{Nope}"), std::invalid_argument);
    EXPECT_THROW(parseKeyScript("{Enter"), std::invalid_argument);
    EXPECT_THROW(parseKeyScript("\x01"), std::invalid_argument);
}

TEST(Pc, TickCountFollowsTheClock)
{
    orv::clock::VirtualClock clock(764'294'400 + 3600, 0);  // 01:00
    Pc pc(noDrives(), clock);
    const uint32_t t0 = pc.ticks();
    EXPECT_NEAR(t0, 3600 * 1573040.0 / 86400, 2);
    clock.advanceMicros(10'000'000);
    EXPECT_NEAR(pc.ticks() - t0, 182, 1);
    // The count is about 65725 by now, past 16 bits, so the word at 40:6C holds just the low half,
    // about 189.
    EXPECT_EQ(pc.memory().word(FarPtr{0x40, 0x6C}), static_cast<uint16_t>(pc.ticks()));
}
