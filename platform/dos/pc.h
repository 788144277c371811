// The emulated PC as the DOS program sees it: one object holding the
// machine's memory, far heap, DOS, BIOS keyboard, mouse and EMS drivers,
// PC speaker and display adapter, with the adapter and speaker on a port
// bus. Software interrupts are member calls.
#pragma once

#include "dos_files.h"
#include "ems.h"
#include "keyboard.h"
#include "machine.h"
#include "memory.h"
#include "mouse.h"
#include "regs.h"
#include "speaker.h"
#include "vga.h"

#include <memory>
#include <optional>

namespace orv::clock {
class Clock;
}

namespace orv::dos {

class Pc {
public:
    // Segments of the drivers' resident parts in the first megabyte.
    static constexpr uint16_t kEmsDriverSegment = 0x0C00;
    static constexpr uint16_t kMouseDriverSegment = 0x0C80;
    static constexpr FarPtr kIret{0xF000, 0xFF53};

    // Uses `bus` for the adapter and speaker when given (the card may share
    // it), otherwise a bus of its own.
    Pc(const MachineSpec& setup, clock::Clock& clock, ports::SimBus* bus = nullptr);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    const MachineSpec& setup() const { return setup_; }
    clock::Clock& clock() { return clock_; }
    ports::PortIo& io() { return *bus_; }
    ports::SimBus& bus() { return *bus_; }
    RealMemory& memory() { return memory_; }
    FarHeap& heap() { return heap_; }
    DosFiles& dos() { return dos_; }
    Keyboard& keyboard() { return keyboard_; }
    Mouse& mouse() { return mouse_; }
    Ems* ems() { return ems_ ? &*ems_ : nullptr; }
    Speaker& speaker() { return speaker_; }
    video::Vga& video() { return video_; }

    void int10(Regs& r) { video_.int10(r); }
    void int33(Regs& r) { mouse_.call(r); }
    // Without a driver the INT 67h vector leads to an IRET: nothing changes.
    void int67(Regs& r)
    {
        if (ems_)
            ems_->call(r);
    }

    // The BIOS tick count (INT 1Ah function 00h, 18.2 a second).
    uint32_t ticks();
    // What PUSH SP stores: on an 8086/8088 the already decremented SP.
    bool pushSpStoresDecremented() const { return setup_.cpu == CpuClass::I8086; }

    // Host address of a far pointer into the EMS page frame, valid up to the
    // end of its 16 KB page; null outside the frame or for an unmapped page.
    uint8_t* frameAddress(FarPtr p);

private:
    // The DOS console device on the screen: tabs to the next multiple of
    // eight columns, everything else through the BIOS teletype.
    void consoleChar(char c);
    // The BIOS bell: a short tone of about 900 Hz on the speaker.
    void bell();

    MachineSpec setup_;
    clock::Clock& clock_;
    std::unique_ptr<ports::SimBus> ownBus_;
    ports::SimBus* bus_;
    RealMemory memory_;
    FarHeap heap_;
    DosFiles dos_;
    Keyboard keyboard_;
    Mouse mouse_;
    std::optional<Ems> ems_;
    Speaker speaker_;
    video::Vga video_;
};

}  // namespace orv::dos
