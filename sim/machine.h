// Assembling a run's card bus from the machine configuration.
//
//   orv::config::Schema schema = orv::config::Schema::core();
//   orv::sim::addSimKeys(schema);                 // [sim] and [faults] keys
//   ... load the configuration ...
//   orv::sim::CardBus bus = orv::sim::openCardBus(config, clock);
//   orv::card::Card card(*bus.io, clock, base);   // the program's card layer
//
// Backend "sim": a SimBus with the simulated card at [card] base and the
// [source] model playing the [source] disk image; "host": the real ports
// (BusError with the permission problem when access is refused); "none":
// nothing fitted, every read all ones. The machine is null except for "sim".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "sim/disk.h"
#include "sim/sim_card.h"
#include "sim/source.h"

namespace orv::clock {
class Clock;
}
namespace orv::config {
class Config;
class Schema;
}  // namespace orv::config
namespace orv::ports {
class PortIo;
class SimBus;
}  // namespace orv::ports

namespace orv::sim {

struct MachineSetup {
    Standard standard = Standard::Pal;
    uint16_t base = 0x300;
    std::optional<Model> model = Model::TK900;  // nothing: no source cabled
    std::filesystem::path diskPath;             // empty: a blank disk kept in memory
    bool cardPresent = true;
    bool recorderFitted = true;
    uint64_t ackLatencyUs = 8;
};

// The simulated card, its source and disk on a simulated bus, with the test
// and fault controls.
class SimulatedMachine {
public:
    // Throws DiskError when the disk image cannot be used.
    SimulatedMachine(ports::SimBus& bus, clock::Clock& clock, const MachineSetup& setup);
    ~SimulatedMachine();

    SimCard& card() { return *card_; }
    Source* source() { return source_.get(); }
    Disk& disk() { return disk_; }
    const MachineSetup& setup() const { return setup_; }

    // Faults and test controls; times are microseconds of the clock.
    void dropAcknowledges(int count) { card_->dropAcks(count); }
    void setLinesUnavailable(bool on) { card_->setLinesUnavailable(on); }
    void loseVideoAt(uint64_t us);
    void restoreVideo();
    void setDcSupply(bool on);
    void ejectDisk();
    void insertDisk();
    void setWriteProtect(bool on);
    void setCaptureCounter(std::optional<int> value) { card_->setCaptureCounter(value); }
    void setRecorderFitted(bool on) { card_->setRecorderFitted(on); }
    // Black sits `steps` low-reference steps above the nominal 76.
    void setBlackOffset(int steps) { card_->setBlackOffset(steps); }
    // A source whose sync tip lies at `level` in register-8 units (nothing:
    // the nominal tip).
    void setSyncTip(std::optional<int> level) { card_->setSyncTip(level); }
    // Removes the card from the bus (nothing answers at the base) or puts it back.
    void setCardPresent(bool present);

    // Writes the disk image now (it is also written after every change).
    void saveDisk();

private:
    ports::SimBus& bus_;
    MachineSetup setup_;
    Disk disk_;
    bool fileProtect_ = false;
    std::unique_ptr<Source> source_;
    std::unique_ptr<SimCard> card_;
    ports::PortClaim claim_;
};

struct CardBus {
    std::unique_ptr<ports::PortIo> io;
    std::unique_ptr<SimulatedMachine> machine;  // backend "sim" only
};

// Adds the simulator's [sim] and [faults] keys to a schema.
void addSimKeys(config::Schema& schema);

// The machine set-up from [card], [source] and [sim] keys.
MachineSetup machineSetup(const config::Config& config);

// Builds the bus for the configured backend and applies the [faults] keys
// that the configuration holds (a schema without them applies none).
CardBus openCardBus(const config::Config& config, clock::Clock& clock);

}  // namespace orv::sim
