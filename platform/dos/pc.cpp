/*
 * Assembles the machine and connects its parts. The constructor fills the vector table, lays the
 * configured drivers' entries over it, attaches adapter and speaker to the bus and hands out the
 * bell and console callbacks. Console characters travel from DOS through consoleChar() to the BIOS
 * teletype, and the adapter's bell comes back through bell() as port writes that the speaker
 * decodes.
 */
#include "pc.h"

#include "clock/clock.h"

#include <cstring>

namespace orv::dos {

Pc::Pc(const MachineSpec& setup, clock::Clock& clock, ports::SimBus* bus)
    : setup_(setup),
      clock_(clock),
      ownBus_(bus ? nullptr : std::make_unique<ports::SimBus>(clock)),
      bus_(bus ? bus : ownBus_.get()),
      heap_(setup.farHeapBytes),
      dos_(setup.drives, setup.currentDrive, clock),
      mouse_(setup.mousePresent),
      speaker_(clock),
      video_(setup.adapter, setup.vesaBios, memory_)
{
    // Every vector starts at the system BIOS's IRET.
    memory_.setByte(kIret, 0xCF);
    // Vectors 1Fh and 43h are font pointers, not handlers. video_ is already constructed at this
    // point, so whatever they hold is kept.
    for (int n = 0; n < 256; ++n)
        if (n != 0x43 && n != 0x1F)
            memory_.setVector(static_cast<uint8_t>(n), kIret);
    // The driver entries must follow the loop above, which would put the IRET back over their
    // vectors.
    if (setup.emsPresent) {
        ems_.emplace(setup.emsPages, setup.emsVersion);
        // The driver's device header: its name at offset 10 of its segment.
        memory_.copyIn(FarPtr{kEmsDriverSegment, 10}, "EMMXXXX0", 8);
        memory_.setByte(FarPtr{kEmsDriverSegment, 0x40}, 0xFA);  // CLI: the handler's first instruction
        memory_.setVector(0x67, FarPtr{kEmsDriverSegment, 0x40});
    }
    if (setup.mousePresent) {
        memory_.setByte(FarPtr{kMouseDriverSegment, 0}, 0xEB);  // JMP: a handler, not an IRET
        memory_.setVector(0x33, FarPtr{kMouseDriverSegment, 0});
    }
    video_.attach(*bus_);
    speaker_.attach(*bus_);
    // Both callbacks hold this, which stays valid because a Pc can't be copied or moved.
    video_.setBell([this] { bell(); });
    dos_.setConsoleDevice([this](char c) { consoleChar(c); });
}

void Pc::consoleChar(char c)
{
    if (c != '\t') {
        video_.teletype(static_cast<uint8_t>(c));
        return;
    }
    Regs r;
    // Writing before testing gives a tab at least one space: from column 5 it writes three, from
    // column 8 eight. The column is asked for on the active page, whose number the BIOS data holds
    // at 0040:0062.
    do {
        video_.teletype(' ');
        r.ax = 0x0300;
        r.bx = static_cast<uint16_t>(memory_.byte(FarPtr{0x40, 0x62}) << 8);
        video_.int10(r);
    } while (r.dl() % 8 != 0);
}

void Pc::bell()
{
    constexpr uint16_t kDivisor = 1331;  // 1,193,180 Hz / 1331: about 896 Hz
    constexpr uint64_t kLengthUs = 250'000;
    ports::PortIo& io = *bus_;
    io.out8(Speaker::kTimerControlPort, 0xB6);  // channel 2, both bytes, square wave
    // 1331 is 0533h, so 33h goes out first and 05h second, the order the control byte announced.
    io.out8(Speaker::kTimer2Port, static_cast<uint8_t>(kDivisor));
    io.out8(Speaker::kTimer2Port, static_cast<uint8_t>(kDivisor >> 8));
    const uint8_t saved = io.in8(Speaker::kSystemControlPort);
    io.out8(Speaker::kSystemControlPort, saved | 0x03);
    clock_.waitMicros(kLengthUs);
    // Gate and data bits end up clear even if they were set before; the other bits return as read.
    io.out8(Speaker::kSystemControlPort, saved & 0xFC);
}

Pc::~Pc() = default;

uint32_t Pc::ticks()
{
    const uint32_t t = clock_.dosTicks();
    // Mirrors the count into the BIOS data area, low word first, for code that reads 0040:006C by
    // address.
    memory_.setWord(FarPtr{0x40, 0x6C}, static_cast<uint16_t>(t));
    memory_.setWord(FarPtr{0x40, 0x6E}, static_cast<uint16_t>(t >> 16));
    return t;
}

uint8_t* Pc::frameAddress(FarPtr p)
{
    const uint32_t lin = p.linear();
    const uint32_t frame = uint32_t{Ems::kFrameSegment} << 4;
    // Comparing linear addresses accepts any segment and offset pair that reaches the frame. 4123h
    // bytes into it is page 1, offset 123h.
    if (ems_ && lin >= frame && lin < frame + Ems::kPhysicalPages * Ems::kPageBytes) {
        uint8_t* page = ems_->framePage(static_cast<int>((lin - frame) / Ems::kPageBytes));
        return page ? page + (lin - frame) % Ems::kPageBytes : nullptr;
    }
    return nullptr;
}

}  // namespace orv::dos
