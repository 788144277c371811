/*
 * Tests the simulated machine from the outside, mostly by configuration text. Backends and faults
 * are judged by the status byte read at base + 1 and by the card's own accessors. A virtual clock
 * moves time, so the timed fault needs no waiting. The last test builds the machine directly to
 * check what reaches the disk image.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "clock/clock.h"
#include "config/config.h"
#include "ports/ports.h"
#include "sim/hw.h"

namespace orv::sim {
namespace {

// Tests keep away from the user's disk image: the disk is blank and in
// memory unless a test names a file.
config::Config load(const std::string& toml, bool blankDisk = true)
{
    config::Schema schema = config::Schema::core();
    addSimKeys(schema);
    std::map<std::string, std::string> overrides;
    if (blankDisk)
        overrides["source.disk"] = "";
    return config::loadString(schema, toml, "test", overrides);
}

TEST(Machine, BackendsOfTheCardBus)
{
    clock::VirtualClock clock;
    auto none = openCardBus(load("[card]\nbackend = \"none\"\n"), clock);
    EXPECT_EQ(none.machine, nullptr);
    EXPECT_EQ(none.io->in8(0x301), 0xFF);

    const std::string disk = "/tmp/orv-machine-missing.svd";
    // A file left by an earlier run would be loaded and spoil the check for a missing disk.
    std::filesystem::remove(disk);
    auto sim = openCardBus(load("[card]\nbase = 0x240\nstandard = \"ntsc\"\n[source]\nmodel = \"tk400\"\ndisk = \"" +
                                disk + "\"\n", false),
                           clock);
    ASSERT_NE(sim.machine, nullptr);
    // The card claims 0x240 to 0x24F here, which puts its status register at 0x241 and leaves
    // 0x301 empty.
    const uint8_t st = sim.io->in8(0x241);
    EXPECT_EQ(st & hw::kStNtsc, hw::kStNtsc);
    EXPECT_EQ(st & hw::kStDc, hw::kStDc);
    EXPECT_EQ(sim.io->in8(0x301), 0xFF);  // nothing at other bases
    EXPECT_EQ(sim.machine->source()->model(), Model::TK400);
    EXPECT_FALSE(std::filesystem::exists(disk));  // a missing disk starts blank and unsaved
}

TEST(Machine, FaultKeysApply)
{
    clock::VirtualClock clock;
    auto bus = openCardBus(load("[sim]\nrecorder = false\n[faults]\ndc_supply = false\ncard_present = true\n"
                                "disk_inserted = false\n"),
                           clock);
    const uint8_t st = bus.io->in8(0x301);
    EXPECT_EQ(st & hw::kStDc, 0);
    EXPECT_EQ(st & hw::kStVideo, 0);
    EXPECT_EQ(st & hw::kStNoRecorder, hw::kStNoRecorder);
    auto lost = openCardBus(load("[faults]\nvideo_lost_ms = 4000\ncapture_counter = 77\n"), clock);
    ASSERT_NE(lost.machine, nullptr);
    lost.machine->disk().recordField(1, Frame(768, 576), 0);
    // The loss is set for 4 s: this step stops at 1 s, before it, and the next reaches 5 s, after
    // it.
    clock.advanceMicros(1'000'000);
    EXPECT_NE(lost.io->in8(0x301) & hw::kStVideo, 0);
    clock.advanceMicros(4'000'000);
    EXPECT_EQ(lost.io->in8(0x301) & hw::kStVideo, 0);
    // A sync tip above the power-on slice level (160) keeps lines from locking.
    auto weak = openCardBus(load("[faults]\nsync_tip = 170\nblack_offset = -7\n"), clock);
    // Lock needs the slice above the tip, and 160 > 170 fails. The other machine has the nominal
    // PAL tip, and 120 < 160 < 200 holds.
    EXPECT_FALSE(weak.machine->card().syncLocked());
    EXPECT_EQ(weak.machine->card().blackOffset(), -7);
    EXPECT_TRUE(lost.machine->card().syncLocked());
    EXPECT_EQ(lost.machine->card().blackOffset(), 0);
    auto absent = openCardBus(load("[faults]\ncard_present = false\n"), clock);
    EXPECT_EQ(absent.io->in8(0x301), 0xFF);
    absent.machine->setCardPresent(true);
    // The status byte has no source for bit 0x20, so a fitted card cannot read as 0xFF.
    EXPECT_NE(absent.io->in8(0x301), 0xFF);
}

TEST(Machine, DiskChangesAreSavedAndAStandardMismatchIsRefused)
{
    // The process number keeps test runs going on at the same time from sharing a file.
    const std::string path = "/tmp/orv-machine-" + std::to_string(::getpid()) + ".svd";
    {
        clock::VirtualClock clock;
        ports::SimBus bus(clock);
        MachineSetup setup;
        setup.diskPath = path;
        SimulatedMachine m(bus, clock, setup);
        m.setWriteProtect(true);
        m.disk().recordField(4, Frame(768, 576), 5);
        // The change callback hangs on the source, so a field recorded straight into the disk is
        // saved by an explicit call.
        m.saveDisk();
    }
    const Disk saved = Disk::load(path);
    EXPECT_EQ(saved.track(4).mode, TrackMode::Field);
    EXPECT_FALSE(saved.writeProtected());  // the fault lasted for the run only
    clock::VirtualClock clock;
    ports::SimBus bus(clock);
    MachineSetup ntsc;
    ntsc.diskPath = path;
    ntsc.standard = Standard::Ntsc;
    // The image was written by a PAL machine, so the constructor throws before it claims any
    // ports.
    EXPECT_THROW(SimulatedMachine(bus, clock, ntsc), DiskError);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace orv::sim
