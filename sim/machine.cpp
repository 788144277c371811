/*
 * Turns a configuration into a card bus and, for the simulated backend, into a machine of disk,
 * source and card behind it. openCardBus makes the bus first, then the machine, whose constructor
 * claims the card's ports on that bus, and last applies the fault keys to the finished machine.
 * The machine keeps a reference to the bus, so the bus must outlive it. Changes the source reports
 * come back through a callback to saveDisk, which writes the image.
 */
#include "sim/machine.h"

#include "clock/clock.h"
#include "config/config.h"
#include "ports/ports.h"
#include "sim/cameras.h"

namespace orv::sim {

// The disk starts blank in the set-up's standard and is replaced only when the image exists, so a
// missing path is no error and no file appears before the first save. The order matters: the
// source takes a pointer to the disk, the card one to the source, and the bus claim comes last.
SimulatedMachine::SimulatedMachine(ports::SimBus& bus, clock::Clock& clock, const MachineSetup& setup)
    : bus_(bus), setup_(setup), disk_(setup.standard)
{
    if (!setup_.diskPath.empty() && std::filesystem::exists(setup_.diskPath)) {
        disk_ = Disk::load(setup_.diskPath);
        // The image's own protection is kept apart from the run's, because setWriteProtect changes
        // only the flag in disk_.
        fileProtect_ = disk_.writeProtected();
        if (disk_.standard() != setup_.standard)
            throw DiskError(setup_.diskPath.string() + ": the disk is recorded in " +
                            (disk_.standard() == Standard::Pal ? "PAL" : "NTSC") + ", the card is set to " +
                            (setup_.standard == Standard::Pal ? "PAL" : "NTSC"));
    }
    // Without a model source_ stays null; the card is given the null pointer and the source
    // controls below do nothing.
    if (setup_.model) {
        source_ = makeSource(*setup_.model, setup_.standard, &disk_);
        source_->onDiskChange([this] { saveDisk(); });
    }
    CardOptions opts;
    opts.standard = setup_.standard;
    opts.recorderFitted = setup_.recorderFitted;
    opts.ackLatencyUs = setup_.ackLatencyUs;
    card_ = std::make_unique<SimCard>(clock, opts, source_.get());
    card_->setBase(setup_.base);
    setCardPresent(setup_.cardPresent);
}

// Members are destroyed in reverse order of declaration: the claim goes before the card, the card
// before its source, the source before the disk.
SimulatedMachine::~SimulatedMachine() = default;

// Repeated calls with the same value change nothing. Taking the card out drops only the claim; the
// card object stays alive. At base 0x300 the claim covers 0x300 to 0x30F.
void SimulatedMachine::setCardPresent(bool present)
{
    if (present && !claim_.active())
        claim_ = bus_.claim(setup_.base, 16, *card_);
    else if (!present)
        claim_.release();
}

void SimulatedMachine::saveDisk()
{
    if (setup_.diskPath.empty())
        return;
    // A write protection set as a fault lasts for the run only.
    const bool runFlag = disk_.writeProtected();
    // The image gets the flag it was loaded with, or false for a new disk, and the run's flag is
    // put back after the write.
    disk_.setWriteProtected(fileProtect_);
    disk_.save(setup_.diskPath);
    disk_.setWriteProtected(runFlag);
}

void SimulatedMachine::loseVideoAt(uint64_t us)
{
    if (source_)
        source_->loseVideoAt(us);
}

void SimulatedMachine::restoreVideo()
{
    if (source_)
        source_->restoreVideo();
}

void SimulatedMachine::setDcSupply(bool on)
{
    if (source_)
        source_->setDcSupply(on);
}

void SimulatedMachine::ejectDisk()
{
    // The cast gives null both for a missing source and for one that is not a DiskPlayer, so
    // either case is silently ignored.
    if (auto* p = dynamic_cast<DiskPlayer*>(source_.get()))
        p->eject();
}

void SimulatedMachine::insertDisk()
{
    if (auto* p = dynamic_cast<DiskPlayer*>(source_.get()))
        p->insert();
}

void SimulatedMachine::setWriteProtect(bool on) { disk_.setWriteProtected(on); }

void addSimKeys(config::Schema& schema)
{
    using config::Key;
    using config::Kind;
    schema.add({.section = "sim", .name = "recorder", .kind = Kind::Boolean, .defaultValue = true,
                .flag = "--sim-recorder", .help = "the simulated card has its recording output fitted"});
    schema.add({.section = "sim", .name = "ack_latency_us", .kind = Kind::Integer, .defaultValue = int64_t{8},
                .help = "controller acknowledge latency in microseconds", .min = 1, .max = 10000});
    schema.add({.section = "faults", .name = "card_present", .kind = Kind::Boolean, .defaultValue = true,
                .flag = "--fault-card-present", .help = "false: nothing answers at the card's base address"});
    // Each strobe edge on the link uses one acknowledge: a byte from the host, start bit included,
    // takes 18.
    schema.add({.section = "faults", .name = "drop_acks", .kind = Kind::Integer, .defaultValue = int64_t{0},
                .flag = "--fault-drop-acks", .help = "acknowledges the controller drops, counted from start",
                .min = 0, .max = 1'000'000});
    schema.add({.section = "faults", .name = "lines_unavailable", .kind = Kind::Boolean, .defaultValue = false,
                .flag = "--fault-lines-unavailable", .help = "every line request answers not available"});
    schema.add({.section = "faults", .name = "video_lost_ms", .kind = Kind::Integer, .defaultValue = int64_t{-1},
                .flag = "--fault-video-lost-ms", .help = "the source loses its video at this time (ms; -1 never)",
                .min = -1, .max = 86'400'000});
    schema.add({.section = "faults", .name = "dc_supply", .kind = Kind::Boolean, .defaultValue = true,
                .flag = "--fault-dc-supply", .help = "false: the source's DC supply is removed"});
    schema.add({.section = "faults", .name = "disk_inserted", .kind = Kind::Boolean, .defaultValue = true,
                .flag = "--fault-disk-inserted", .help = "false: the source starts with its disk ejected"});
    schema.add({.section = "faults", .name = "write_protect", .kind = Kind::Boolean, .defaultValue = false,
                .flag = "--fault-write-protect", .help = "the disk is write protected for this run"});
    // When counted, the register gives the frames since it was last written, held at 255.
    schema.add({.section = "faults", .name = "capture_counter", .kind = Kind::Integer, .defaultValue = int64_t{-1},
                .flag = "--fault-capture-counter", .help = "fixed value of controller register 10 (-1: counted)",
                .min = -1, .max = 255});
    // The range keeps the shifted black point inside a byte: 76 - 60 = 16 up to 76 + 60 = 136.
    schema.add({.section = "faults", .name = "black_offset", .kind = Kind::Integer, .defaultValue = int64_t{0},
                .flag = "--fault-black-offset",
                .help = "converter offset: black reads at a low reference this many steps above 76",
                .min = -60, .max = 60});
    // The slice in register 8 must lie above the tip and below 200, so with a tip of 199 or more
    // no setting locks.
    schema.add({.section = "faults", .name = "sync_tip", .kind = Kind::Integer, .defaultValue = int64_t{-1},
                .flag = "--fault-sync-tip",
                .help = "the source's sync tip in register-8 units; lines lock only above it (-1: nominal)",
                .min = -1, .max = 255});
}

// The card and source keys are read unconditionally and must be in the schema. The sim and fault
// keys are optional, and a missing one leaves the default from MachineSetup.
MachineSetup machineSetup(const config::Config& c)
{
    MachineSetup s;
    s.standard = c.string("card", "standard") == "ntsc" ? Standard::Ntsc : Standard::Pal;
    s.base = static_cast<uint16_t>(c.integer("card", "base"));
    s.model = modelFromName(c.string("source", "model"));
    s.diskPath = c.string("source", "disk");
    if (c.has("sim", "recorder"))
        s.recorderFitted = c.boolean("sim", "recorder");
    if (c.has("sim", "ack_latency_us"))
        s.ackLatencyUs = static_cast<uint64_t>(c.integer("sim", "ack_latency_us"));
    // Card presence belongs to the set-up because the constructor makes the claim; the other
    // faults are applied by openCardBus.
    if (c.has("faults", "card_present"))
        s.cardPresent = c.boolean("faults", "card_present");
    return s;
}

CardBus openCardBus(const config::Config& c, clock::Clock& clock)
{
    CardBus out;
    switch (config::cardBackend(c)) {
    case config::CardBackend::None:
        out.io = std::make_unique<ports::NullPorts>();
        return out;
    case config::CardBackend::Host:
        out.io = std::make_unique<ports::HostPorts>(static_cast<uint16_t>(c.integer("card", "base")));
        return out;
    case config::CardBackend::Sim:
        break;
    }
    auto bus = std::make_unique<ports::SimBus>(clock);
    auto machine = std::make_unique<SimulatedMachine>(*bus, clock, machineSetup(c));
    // This one key stands for the whole group: addSimKeys adds the fault keys together, and the
    // reads below rely on that. A fault key added elsewhere needs its own check.
    if (c.has("faults", "drop_acks")) {
        machine->dropAcknowledges(static_cast<int>(c.integer("faults", "drop_acks")));
        machine->setLinesUnavailable(c.boolean("faults", "lines_unavailable"));
        // The test keeps -1 away from the unsigned cast, which would make it a huge time. 4000 ms
        // becomes 4,000,000 us.
        if (c.integer("faults", "video_lost_ms") >= 0)
            machine->loseVideoAt(static_cast<uint64_t>(c.integer("faults", "video_lost_ms")) * 1000);
        machine->setDcSupply(c.boolean("faults", "dc_supply"));
        if (!c.boolean("faults", "disk_inserted"))
            machine->ejectDisk();
        if (c.boolean("faults", "write_protect"))
            machine->setWriteProtect(true);
        if (c.integer("faults", "capture_counter") >= 0)
            machine->setCaptureCounter(static_cast<int>(c.integer("faults", "capture_counter")));
        machine->setBlackOffset(static_cast<int>(c.integer("faults", "black_offset")));
        if (c.integer("faults", "sync_tip") >= 0)
            machine->setSyncTip(static_cast<int>(c.integer("faults", "sync_tip")));
    }
    // Moving the pointers leaves both objects at their addresses, so the machine's reference to
    // the bus still holds.
    out.io = std::move(bus);
    out.machine = std::move(machine);
    return out;
}

}  // namespace orv::sim
