// x86 port I/O as both programs use it: byte and word input and output and
// string word input (REP INSW).
//
// Backends, one per run:
//   SimBus    the simulated ISA bus; devices claim port ranges;
//   HostPorts real hardware through ioperm (x86 Linux only);
//   NullPorts nothing fitted: every read gives all ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::clock {
class Clock;
}

namespace orv::ports {

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t in16(uint16_t port) = 0;
    virtual void out16(uint16_t port, uint16_t value) = 0;
    // Reads `count` words from one port into `dst`.
    virtual void ins16(uint16_t port, uint16_t* dst, size_t count);
};

// A device on the simulated bus. Word accesses default to two byte accesses
// at port and port+1, as an 8-bit card answers a 16-bit cycle.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t ioRead8(uint16_t port) = 0;
    virtual void ioWrite8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t ioRead16(uint16_t port);
    virtual void ioWrite16(uint16_t port, uint16_t value);
    virtual void ioReadString16(uint16_t port, uint16_t* dst, size_t count);
};

class BusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SimBus;

// A device's claim on a range of ports; releasing it (or destroying it)
// gives the ports back to the bus.
class PortClaim {
public:
    PortClaim() = default;
    PortClaim(PortClaim&& other) noexcept;
    PortClaim& operator=(PortClaim&& other) noexcept;
    ~PortClaim();
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    void release();
    bool active() const { return bus_ != nullptr; }

private:
    friend class SimBus;
    PortClaim(SimBus* bus, uint32_t id) : bus_(bus), id_(id) {}
    SimBus* bus_ = nullptr;
    uint32_t id_ = 0;
};

// The simulated ISA bus. An unclaimed port reads all ones and ignores
// writes, as an empty bus does. Every access charges the clock with the
// access cost (default 1 us, one ISA cycle); string input charges per word.
class SimBus final : public PortIo {
public:
    explicit SimBus(clock::Clock& clock, uint64_t accessCostUs = 1);
    ~SimBus() override;

    // Claims ports first .. first+count-1 for `device`. Throws BusError when
    // the range overlaps an existing claim or leaves the 64 K port space.
    [[nodiscard]] PortClaim claim(uint16_t first, uint32_t count, PortDevice& device);

    void setAccessCostMicros(uint64_t us) { accessCostUs_ = us; }
    uint64_t accessCostMicros() const { return accessCostUs_; }
    uint64_t accessCount() const { return accesses_; }

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint16_t in16(uint16_t port) override;
    void out16(uint16_t port, uint16_t value) override;
    void ins16(uint16_t port, uint16_t* dst, size_t count) override;

private:
    friend class PortClaim;
    struct Range {
        uint32_t id;
        uint16_t first;
        uint32_t count;
        PortDevice* device;
    };
    void unclaim(uint32_t id);
    PortDevice* find(uint16_t port) const;
    void charge(uint64_t accesses);

    clock::Clock& clock_;
    uint64_t accessCostUs_;
    uint64_t accesses_ = 0;
    uint32_t nextId_ = 1;
    std::vector<Range> ranges_;
    // Port -> device for the last hit, since a driver talks to one card.
    mutable const Range* lastHit_ = nullptr;
};

class NullPorts final : public PortIo {
public:
    uint8_t in8(uint16_t) override { return 0xFF; }
    void out8(uint16_t, uint8_t) override {}
    uint16_t in16(uint16_t) override { return 0xFFFF; }
    void out16(uint16_t, uint16_t) override {}
};

// Real port access for users who own the card. Permission for the 16-port
// block at `base` is asked for with ioperm, which needs root or
// CAP_SYS_RAWIO.
class HostPorts final : public PortIo {
public:
    // Returns an empty string when host port access can be had for the block
    // at `base`, otherwise one line saying what is missing. Touches no port.
    static std::string permissionProblem(uint16_t base);
    // Formats the message for a failed ioperm with the given errno; no port
    // access and no system call.
    static std::string describeFailure(uint16_t base, int error);
    static bool supported();

    // Throws BusError with permissionProblem's text when access is refused.
    explicit HostPorts(uint16_t base);
    ~HostPorts() override;

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    uint16_t in16(uint16_t port) override;
    void out16(uint16_t port, uint16_t value) override;
    void ins16(uint16_t port, uint16_t* dst, size_t count) override;

private:
    uint16_t base_;
};

}  // namespace orv::ports
