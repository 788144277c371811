// The simulated digitizer card on the ISA bus: control and status
// registers, the link to its controller, the controller's registers and
// source relay, the capture engine with its pixel port, and the output side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ports/ports.h"
#include "sim/link.h"
#include "sim/source.h"
#include "sim/video.h"

namespace orv::clock {
class Clock;
}

namespace orv::sim {

struct CardOptions {
    Standard standard = Standard::Pal;
    bool recorderFitted = true;
    uint64_t ackLatencyUs = 8;
    // Time the controller needs to relay one source command or query.
    uint64_t relayUs = 2000;
};

class SimCard final : public ports::PortDevice {
public:
    SimCard(clock::Clock& clock, CardOptions options, Source* source);

    // Power-on state of every register.
    void reset();

    uint8_t ioRead8(uint16_t port) override;
    void ioWrite8(uint16_t port, uint8_t value) override;
    uint16_t ioRead16(uint16_t port) override;
    void ioWrite16(uint16_t port, uint16_t value) override;
    void ioReadString16(uint16_t port, uint16_t* dst, size_t count) override;

    void setBase(uint16_t base) { base_ = base; }
    uint16_t base() const { return base_; }
    void setSource(Source* s) { source_ = s; }

    // Faults.
    void dropAcks(int count) { dropAcks_ = count; }
    void setLinesUnavailable(bool on) { linesUnavailable_ = on ? -1 : 0; }
    // The next `count` line requests answer not available.
    void failNextLines(int count) { linesUnavailable_ = count; }
    void setCaptureCounter(std::optional<int> value) { counterOverride_ = value; }
    void setRecorderFitted(bool on) { options_.recorderFitted = on; }
    // The converter's analogue offset: black (the blanking level) reads as the
    // level of a low reference `steps` above the nominal 76 (negative: below).
    void setBlackOffset(int steps) { blackOffset_ = steps; }
    int blackOffset() const { return blackOffset_; }
    // The source's sync tip in register-8 units (nothing: the standard's
    // nominal tip). Lines lock only while register 8 lies between the tip and
    // the blanking level.
    void setSyncTip(std::optional<int> level) { syncTip_ = level; }
    // Whether the controller finds line sync: register 8 above the sync tip
    // and below blanking, and register 7 counting the signal's standard.
    bool syncLocked() const;

    // Inspection for tests.
    uint8_t reg(int r) const { return regs_[r & 15]; }
    int startLine() const { return regs_[4] | regs_[5] << 8; }
    const LinkState& link() const { return link_; }
    uint64_t linesDelivered() const { return linesDelivered_; }
    // Every byte the controller received from the host, in order.
    const std::vector<uint8_t>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // The picture the output side assembled at the last recording end, if
    // the timing generator was set up for the card's standard.
    const Frame* assembledPicture() const { return assembledValid_ ? &assembled_ : nullptr; }
    uint16_t timingRegister(int r) const { return timing_[r & 15]; }
    uint8_t outputLatch() const { return latch_; }

private:
    uint64_t now();
    uint8_t status();
    void writeControl(uint8_t value);
    void strobeEdge(bool rising);
    void setAck(bool level, uint64_t atUs);
    void onByte(uint8_t byte);
    void send(uint8_t byte);
    void writeReg(int r, uint8_t value);
    void armPass();
    void lineRequest();
    void writeRef(bool low, uint16_t value);
    void digitizeLine();
    uint16_t pixelWord();
    void writeOutput(uint16_t value);
    void writeLatch(uint8_t value);
    void outputLineStart();
    void finishRecording();
    int resolutionDivisor() const { return 1 << ((control_ >> 3) & 3); }

    clock::Clock& clock_;
    clock::Clock* peekable_;
    CardOptions options_;
    Source* source_;
    uint16_t base_ = 0;

    uint8_t control_ = 0;
    uint64_t trapInUs_ = 0;  // when control bit 0 last switched the luminance trap in
    LinkState link_{};
    bool ackTarget_ = false;
    uint64_t ackAtUs_ = 0;
    bool dataBit_ = false;
    uint64_t busyUntilUs_ = 0;
    int dropAcks_ = 0;

    // Controller.
    std::array<uint8_t, 16> regs_{};
    int pending_ = -1;  // command byte waiting for its parameter
    uint64_t counterStartUs_ = 0;
    std::vector<uint8_t> received_;
    std::optional<int> counterOverride_;

    // Capture engine.
    bool lineActive_ = false;
    bool lineOk_ = false;
    int passIndex_ = 0;
    uint64_t passCursorUs_ = 0;
    int currentLine_ = 0;
    int linesUnavailable_ = 0;  // -1: every request
    int blackOffset_ = 0;
    std::optional<int> syncTip_;
    uint8_t lowRef_ = 0, highRef_ = 0, window_ = 0;
    int prime_ = 0;
    std::vector<uint8_t> samples_;
    size_t readPos_ = 0;
    uint64_t linesDelivered_ = 0;

    // Output side.
    uint16_t index_ = 0;
    uint8_t latch_ = 0;
    std::array<uint16_t, 16> timing_{};
    int timingSel_ = 0;
    uint8_t timingLow_ = 0;
    bool recording_ = false;
    std::vector<std::vector<uint16_t>> outLines_;
    Frame assembled_;
    bool assembledValid_ = false;
};

}  // namespace orv::sim
