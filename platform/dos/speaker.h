// The PC speaker: timer channel 2 (ports 42h and 43h) and the gate and data
// bits of port 61h. Every tone is recorded with its frequency and length on
// the platform clock; a sink lets the presenter make it audible.
#pragma once

#include "ports/ports.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orv::clock {
class Clock;
}

namespace orv::dos {

struct Beep {
    uint32_t frequencyHz = 0;
    uint64_t startUs = 0;
    uint64_t durationUs = 0;
};

class Speaker final : public ports::PortDevice {
public:
    static constexpr uint16_t kTimer2Port = 0x42;
    static constexpr uint16_t kTimerControlPort = 0x43;
    static constexpr uint16_t kSystemControlPort = 0x61;
    static constexpr uint32_t kTimerHz = 1'193'180;

    explicit Speaker(clock::Clock& clock) : clock_(clock) {}
    void attach(ports::SimBus& bus);

    uint8_t ioRead8(uint16_t port) override;
    void ioWrite8(uint16_t port, uint8_t value) override;

    const std::vector<Beep>& beeps() const { return beeps_; }
    void clearBeeps() { beeps_.clear(); }
    // Called with the frequency when a tone starts and with 0 when it stops.
    void setSink(std::function<void(uint32_t)> sink) { sink_ = std::move(sink); }

private:
    void update();

    clock::Clock& clock_;
    ports::PortClaim timerClaim_, controlClaim_;
    uint16_t divisor_ = 0;
    bool lowNext_ = true;
    uint8_t control61_ = 0;
    bool sounding_ = false;
    Beep current_;
    std::vector<Beep> beeps_;
    std::function<void(uint32_t)> sink_;
};

}  // namespace orv::dos
