/*
 * Routes port accesses to simulated devices and charges their cost to a clock. A device gets its
 * ports through claim and keeps them for as long as the returned PortClaim is active. Each access
 * is charged first, then the claim covering the port is looked up and its device called. Unless a
 * device overrides them, string reads are built from word reads and word accesses from byte
 * accesses. Claims and ranges hold plain pointers, so the bus must outlive its active claims and a
 * device must outlive its own.
 */
#include "ports/ports.h"

#include "clock/clock.h"

#include <algorithm>
#include <cstdio>

namespace orv::ports {

void PortIo::ins16(uint16_t port, uint16_t* dst, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = in16(port);
}

uint16_t PortDevice::ioRead16(uint16_t port)
{
    // Separate statements fix the order, low byte first, which matters to a device whose reads
    // have side effects. EFh at port and BEh at port+1 give BEEFh.
    const uint8_t lo = ioRead8(port);
    const uint8_t hi = ioRead8(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

void PortDevice::ioWrite16(uint16_t port, uint16_t value)
{
    ioWrite8(port, static_cast<uint8_t>(value));
    ioWrite8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void PortDevice::ioReadString16(uint16_t port, uint16_t* dst, size_t count)
{
    // Goes through the virtual word read, so a device that overrides only ioRead16 also serves
    // string input.
    for (size_t i = 0; i < count; ++i)
        dst[i] = ioRead16(port);
}

PortClaim::PortClaim(PortClaim&& other) noexcept : bus_(other.bus_), id_(other.id_)
{
    // The source must become inactive, or both destructors would give back the same id.
    other.bus_ = nullptr;
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept
{
    if (this != &other) {
        // Gives up the old range only now, when the new claim already exists. Claiming an
        // overlapping range and assigning it over the old claim therefore throws in claim; call
        // release() first.
        release();
        bus_ = other.bus_;
        id_ = other.id_;
        other.bus_ = nullptr;
    }
    return *this;
}

PortClaim::~PortClaim()
{
    release();
}

void PortClaim::release()
{
    if (bus_) {
        bus_->unclaim(id_);
        bus_ = nullptr;
    }
}

SimBus::SimBus(clock::Clock& clock, uint64_t accessCostUs) : clock_(clock), accessCostUs_(accessCostUs) {}

SimBus::~SimBus() = default;

PortClaim SimBus::claim(uint16_t first, uint32_t count, PortDevice& device)
{
    // The sum is taken in 32 bits so that it can pass FFFFh: FFF0h+16 is 10000h and fits, FFF0h+17
    // is 10001h and is refused.
    if (count == 0 || uint32_t{first} + count > 0x10000) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "port claim %04Xh+%u leaves the port space", first, count);
        throw BusError(msg);
    }
    for (const Range& r : ranges_) {
        const uint32_t a0 = first, a1 = first + count;
        const uint32_t b0 = r.first, b1 = r.first + r.count;
        // Both ends are exclusive. A claim on 300h-30Fh has the end 310h, so a new one starting at
        // 310h is accepted and one starting at 30Fh is not.
        if (a0 < b1 && b0 < a1) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "ports %04Xh-%04Xh overlap the claim on %04Xh-%04Xh", a0, a1 - 1,
                          b0, b1 - 1);
            throw BusError(msg);
        }
    }
    const uint32_t id = nextId_++;
    ranges_.push_back({id, first, count, &device});
    // push_back may move the ranges in memory, which would leave the cached pointer dangling.
    lastHit_ = nullptr;
    return PortClaim(this, id);
}

void SimBus::unclaim(uint32_t id)
{
    std::erase_if(ranges_, [id](const Range& r) { return r.id == id; });
    // Erasing shifts later ranges down, so the cache is dropped whichever claim went away.
    lastHit_ = nullptr;
}

PortDevice* SimBus::find(uint16_t port) const
{
    // Claims never overlap, so a hit in the cached range is the same answer the scan would give.
    if (lastHit_ && port >= lastHit_->first && port < lastHit_->first + lastHit_->count)
        return lastHit_->device;
    for (const Range& r : ranges_) {
        if (port >= r.first && port < r.first + r.count) {
            lastHit_ = &r;
            return r.device;
        }
    }
    return nullptr;
}

void SimBus::charge(uint64_t accesses)
{
    accesses_ += accesses;
    if (accessCostUs_)
        clock_.chargeMicros(accessCostUs_ * accesses);
}

uint8_t SimBus::in8(uint16_t port)
{
    charge(1);
    PortDevice* d = find(port);
    return d ? d->ioRead8(port) : 0xFF;
}

void SimBus::out8(uint16_t port, uint8_t value)
{
    charge(1);
    if (PortDevice* d = find(port))
        d->ioWrite8(port, value);
}

uint16_t SimBus::in16(uint16_t port)
{
    charge(1);
    PortDevice* d = find(port);
    // Only the first port is looked up; the device found there handles both bytes.
    return d ? d->ioRead16(port) : 0xFFFF;
}

void SimBus::out16(uint16_t port, uint16_t value)
{
    charge(1);
    if (PortDevice* d = find(port))
        d->ioWrite16(port, value);
}

void SimBus::ins16(uint16_t port, uint16_t* dst, size_t count)
{
    // The whole block is charged before the device runs, so the device sees the clock after the
    // last word, not advancing word by word.
    charge(count);
    if (PortDevice* d = find(port))
        d->ioReadString16(port, dst, count);
    else
        std::fill(dst, dst + count, uint16_t{0xFFFF});
}

}  // namespace orv::ports
