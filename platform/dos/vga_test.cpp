/*
 * Drives whole emulated machines through the routes a guest program has, namely ports, the A000h
 * window and INT 10h, and checks the outcome in video memory, registers and BIOS replies. Each
 * case builds its own Machine, so register state does not leak between tests. Within a test the
 * state does carry over: latches, masks and write modes set by one step feed the next, so steps
 * cannot be reordered freely. The last test replaces expected values with a random stream and
 * checks that the screen can still be drawn.
 */
#include "pc.h"
#include "vga_ports.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <random>

using namespace orv::dos;
using namespace orv::dos::video;

namespace {

// A PC with the chosen adapter, plus shorthands for mode sets and indexed registers.
struct Machine {
    explicit Machine(Adapter a, bool vesaBios = false)
    {
        MachineSpec setup;
        setup.adapter = a;
        setup.vesaBios = vesaBios;
        setup.drives = {{.letter = 'C', .root = std::filesystem::temp_directory_path()}};  // nothing is written
        pc = std::make_unique<Pc>(setup, clock);
    }
    void setMode(uint8_t m)
    {
        Regs r;
        // AH is 0, the mode set function, because m fits in AL. A value with bit 7 set would keep
        // video memory.
        r.ax = m;
        pc->int10(r);
    }
    // A 16-bit OUT reaches index and data ports at once, index in the low byte: register 8 with
    // F0h goes out as F008h.
    void gc(uint8_t i, uint8_t v) { pc->io().out16(port::GcIndex, static_cast<uint16_t>(i | v << 8)); }
    void seq(uint8_t i, uint8_t v) { pc->io().out16(port::SeqIndex, static_cast<uint16_t>(i | v << 8)); }
    // Planes lie one after another in video memory: offset 10 of plane 2 is at 2000Ah.
    uint8_t plane(int p, uint32_t off) const { return pc->video().vram()[p * Vga::kPlaneBytes + off]; }
    // Declared before pc, which is built with a reference to it, so the clock is destroyed after
    // the PC.
    orv::clock::VirtualClock clock;
    std::unique_ptr<Pc> pc;
};

}  // namespace

TEST(VgaPlanar, WriteModesLatchesAndReadModes)
{
    Machine m(Adapter::Vga);
    m.setMode(0x12);
    auto& v = m.pc->video();
    // Mode 0 with set/reset: colour 0101b under bit mask F0h, the rest kept from the latches.
    m.gc(gc::SetReset, 0x0A);
    // With set/reset enabled for the four planes the written byte does not matter; the zero
    // written below still stores colour 0Ah in eight pixels.
    m.gc(gc::EnableSetReset, 0x0F);
    m.gc(gc::BitMask, 0xFF);
    v.write(10, 0);
    m.gc(gc::SetReset, 0x05);
    m.gc(gc::BitMask, 0xF0);
    // The read loads the latches. Bits outside the mask come from there, so without it the low
    // four pixels would not keep colour 0Ah.
    v.read(10);
    v.write(10, 0);
    // Plane 0 gains the upper four bits from colour 5; plane 1 loses them and keeps the lower four
    // from colour 0Ah.
    EXPECT_EQ(m.plane(0, 10), 0xF0);
    EXPECT_EQ(m.plane(1, 10), 0x0F);
    EXPECT_EQ(m.plane(2, 10), 0xF0);
    EXPECT_EQ(m.plane(3, 10), 0x0F);
    // Byte 10 covers pixels 80 to 87 with bit 7 leftmost, so 80 has the new colour and 87 the old
    // one.
    EXPECT_EQ(v.pixelIndex(80, 0), 5);
    EXPECT_EQ(v.pixelIndex(87, 0), 0x0A);
    // Read map select and colour compare.
    m.gc(gc::ReadMap, 1);
    EXPECT_EQ(v.read(10), 0x0F);
    // In read mode 1 a result bit is set where the pixel matches the compare colour, here the four
    // left pixels of colour 5.
    m.gc(gc::Mode, 0x08);
    m.gc(gc::ColourCompare, 0x05);
    m.gc(gc::ColourDontCare, 0x0F);
    EXPECT_EQ(v.read(10), 0xF0);
    m.gc(gc::ColourDontCare, 0x01);  // only plane 0 compared
    EXPECT_EQ(v.read(10), 0xF0);
    // Mode 1 copies the latches: byte 10 to byte 20 on all planes.
    m.gc(gc::Mode, 0x01);
    v.read(10);
    // The zero is ignored in write mode 1; the bytes come from the latches just loaded.
    v.write(20, 0x00);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(m.plane(p, 20), m.plane(p, 10));
    // Mode 2: CPU bits are the colour; rotate and XOR in mode 0.
    m.gc(gc::Mode, 0x02);
    // Mask 81h touches the first and last pixel of byte 30, which are 240 and 247. Pixel 241 keeps
    // its latched 0.
    m.gc(gc::BitMask, 0x81);
    v.read(30);
    v.write(30, 0x09);
    EXPECT_EQ(v.pixelIndex(240, 0), 9);
    EXPECT_EQ(v.pixelIndex(247, 0), 9);
    EXPECT_EQ(v.pixelIndex(241, 0), 0);
    m.gc(gc::Mode, 0x00);
    m.gc(gc::EnableSetReset, 0);
    m.gc(gc::BitMask, 0xFF);
    m.gc(gc::DataRotate, 0x18 | 4);  // XOR, rotate by 4
    v.read(30);
    v.write(30, 0x0F);
    // 0Fh rotated by 4 is F0h, and the XOR with the latched 81h gives 71h.
    EXPECT_EQ(m.plane(0, 30), 0x81 ^ 0xF0);
    // Mode 3: rotated data ANDed into the bit mask, colour from set/reset.
    m.gc(gc::DataRotate, 0);
    m.gc(gc::Mode, 0x03);
    // Colour 0Ch sets planes 2 and 3. It applies although the set/reset enable is still 0, because
    // write mode 3 does not use that register.
    m.gc(gc::SetReset, 0x0C);
    v.read(40);
    v.write(40, 0x3C);
    EXPECT_EQ(m.plane(2, 40), 0x3C);
    EXPECT_EQ(m.plane(0, 40), 0x00);
    // The map mask keeps other planes.
    m.gc(gc::Mode, 0);
    // Enable, bit mask and rotate are back at neutral values from the steps above, so FFh reaches
    // plane 1 unchanged.
    m.seq(seq::MapMask, 0x02);
    v.write(50, 0xFF);
    EXPECT_EQ(m.plane(1, 50), 0xFF);
    EXPECT_EQ(m.plane(0, 50), 0x00);
}

TEST(VgaPorts, AttributeFlipFlopDacAndCrtcAddress)
{
    Machine m(Adapter::Vga);
    m.setMode(0x12);
    auto& io = m.pc->io();
    // Puts the flip-flop in a known state, so that 05h is an index and 2Ah its data.
    io.in8(port::ColourStatus);
    io.out8(port::AttrIndex, 0x05);
    io.out8(port::AttrIndex, 0x2A);
    io.out8(port::AttrIndex, 0x20);
    EXPECT_EQ(m.pc->video().paletteRegister(5), 0x2A);
    // The 20h above was an index and left the flip-flop waiting for data. Without this read the
    // 05h would be taken as that data.
    io.in8(port::ColourStatus);
    io.out8(port::AttrIndex, 0x05);
    EXPECT_EQ(io.in8(port::AttrRead), 0x2A);
    io.out8(port::DacWriteIndex, 200);
    // Six components fill two entries: 200 gets 1, 2, 3 and the index moves on to 201 for 4, 5, 6.
    for (uint8_t c : {1, 2, 3, 4, 5, 6})
        io.out8(port::DacData, c);
    EXPECT_EQ(m.pc->video().dacEntry(201), (std::array<uint8_t, 3>{4, 5, 6}));
    io.out8(port::DacReadIndex, 200);
    EXPECT_EQ(io.in8(port::DacData), 1);
    io.in8(port::DacData);
    io.in8(port::DacData);
    // The fourth read is already the red component of entry 201.
    EXPECT_EQ(io.in8(port::DacData), 4);
    // The CRTC answers at 3D4h with a colour misc setting, at 3B4h with a mono one.
    io.out8(port::CrtcIndex, crtc::StartHigh);
    io.out8(port::CrtcData, 0x12);
    EXPECT_EQ(io.in8(port::CrtcData), 0x12);
    EXPECT_EQ(io.in8(port::MonoCrtcData), 0xFF);
    // Bit 0 of 62h is clear, which moves the CRTC to the mono ports. The register keeps the 12h
    // written through the colour ports.
    io.out8(port::MiscWrite, 0x62);
    io.out8(port::MonoCrtcIndex, crtc::StartHigh);
    EXPECT_EQ(io.in8(port::MonoCrtcData), 0x12);
}

TEST(VgaPorts, EgaRegistersAreWriteOnly)
{
    Machine m(Adapter::Ega);
    m.setMode(0x10);
    auto& io = m.pc->io();
    io.out8(port::SeqIndex, seq::MapMask);
    EXPECT_EQ(io.in8(port::SeqData), 0xFF);
    EXPECT_EQ(io.in8(port::MiscRead), 0xFF);
    m.gc(gc::SetReset, 0x03);
    m.gc(gc::EnableSetReset, 0x0F);
    m.pc->video().write(0, 0);
    EXPECT_EQ(m.pc->video().pixelIndex(0, 0), 3);  // but writes work
    // No mode 12h on an EGA BIOS.
    m.setMode(0x12);
    Regs r;
    r.ax = 0x0F00;
    m.pc->int10(r);
    EXPECT_EQ(r.al(), 0x10);
    // EGA colours drive the screen directly: 24h, both red bits, is bright red.
    io.in8(port::ColourStatus);
    io.out8(port::AttrIndex, 3);
    io.out8(port::AttrIndex, 0x24);
    // Pixel 0 still has colour 3 from the write above, so it shows whatever palette register 3
    // holds.
    EXPECT_EQ(m.pc->video().pixelRgb(0, 0), 0xFF0000u);
}

TEST(VgaBios, ServicesAndTheirRefusals)
{
    Machine vga(Adapter::Vga);
    Regs r;
    r.ax = 0x1130;
    // BH = 3 selects the lower half of the 8x8 font.
    r.bx = 0x0300;
    vga.pc->int10(r);
    EXPECT_EQ(r.es, Vga::kSystemFontSegment);
    EXPECT_EQ(r.bp, Vga::kSystemFontOffset);
    EXPECT_EQ(r.cx, 8);
    EXPECT_EQ(vga.pc->memory().vector(0x43), (FarPtr{Vga::kSystemFontSegment, Vga::kSystemFontOffset}));
    std::array<uint8_t, 64> state{};
    r = {};
    r.ax = 0x1B00;
    r.buffer = state.data();
    vga.pc->int10(r);
    EXPECT_NE(r.al(), 0x1B);  // this VGA BIOS has no functionality call
    Machine mcga(Adapter::Mcga);
    // BX and the buffer are left from the call before, which the plain VGA refused without
    // touching them.
    r.ax = 0x1B00;
    mcga.pc->int10(r);
    EXPECT_EQ(r.al(), 0x1B);
    // The reply begins with the offset and then the segment. Byte 2 of the table covers modes 10h
    // to 13h, so bit 3 stands for 13h.
    const FarPtr table{static_cast<uint16_t>(state[2] | state[3] << 8), static_cast<uint16_t>(state[0] | state[1] << 8)};
    EXPECT_TRUE(mcga.pc->memory().byte(FarPtr{table.seg, static_cast<uint16_t>(table.off + 2)}) & 0x08);
    // VESA: unknown modes and window B are refused.
    Machine vesa(Adapter::VesaGran4k);
    std::array<uint8_t, 256> info{};
    r = {};
    r.ax = 0x4F01;
    r.cx = 0x101;
    r.buffer = info.data();
    vesa.pc->int10(r);
    EXPECT_EQ(r.ax, 0x004F);
    // The low byte of the granularity field: 4 KB on this adapter.
    EXPECT_EQ(info[4], 4);
    r.ax = 0x4F01;
    r.cx = 0x107;
    vesa.pc->int10(r);
    EXPECT_EQ(r.ax, 0x014F);
    r = {};
    r.ax = 0x4F05;
    r.bx = 0x0001;
    vesa.pc->int10(r);
    EXPECT_EQ(r.ax, 0x014F);
    // No VESA on a plain chipset board, unless its BIOS has it.
    Machine genoa(Adapter::Genoa);
    r = {};
    r.ax = 0x4F00;
    r.buffer = info.data();
    genoa.pc->int10(r);
    // Nobody answers the call, so AX still holds 4F00h.
    EXPECT_NE(r.ax, 0x004F);
    Machine genoaVesa(Adapter::Genoa, true);
    r.ax = 0x4F00;
    genoaVesa.pc->int10(r);
    EXPECT_EQ(r.ax, 0x004F);
    r = {};
    r.ax = 0x4F02;
    r.bx = 0x105;  // no 1024 mode on this Genoa
    genoaVesa.pc->int10(r);
    EXPECT_EQ(r.ax, 0x014F);
}

TEST(Chipsets, BankRegistersHonourTheirLocksAndKeys)
{
    Machine paradise(Adapter::Paradise);
    paradise.setMode(0x5F);
    paradise.gc(0x09, 0x20);  // locked: ignored
    EXPECT_EQ(paradise.pc->video().writeBase(), 0u);
    paradise.gc(0x0F, 0x05);
    paradise.gc(0x09, 0x20);
    // The bank register counts 4 KB steps: 20h * 4096 is 128 KB. The same write was ignored before
    // 05h went to register 0Fh.
    EXPECT_EQ(paradise.pc->video().writeBase(), 0x20u * 4096);

    Machine tseng(Adapter::Tseng4000);
    auto& io = tseng.pc->io();
    // Writes attribute register 16h, or reads it when given -1. The status read comes first so
    // that 16h is taken as an index.
    auto attr16 = [&io](int write) {
        io.in8(port::ColourStatus);
        io.out8(port::AttrIndex, 0x16);
        if (write >= 0)
            io.out8(port::AttrIndex, static_cast<uint8_t>(write));
        else
            return io.in8(port::AttrRead);
        return uint8_t{0};
    };
    attr16(0x10);
    EXPECT_EQ(attr16(-1), 0x00);  // no key yet
    // The key is two writes in this order, 3 to 3BFh and then A0h to 3D8h. After it the same
    // register write takes effect.
    io.out8(port::HerculesConfig, 3);
    io.out8(port::CgaMode, 0xA0);
    attr16(0x10);
    EXPECT_EQ(attr16(-1), 0x10);
    io.out8(port::TsengSegment, 0x32);
    EXPECT_EQ(tseng.pc->video().writeBase(), 2u * 0x10000);
    EXPECT_EQ(tseng.pc->video().readBase(), 3u * 0x10000);

    Machine trident(Adapter::Trident);
    trident.seq(0x0E, 0x00);
    trident.pc->io().out8(port::SeqIndex, 0x0E);
    // The zero written to this register reads back as 02h.
    EXPECT_EQ(trident.pc->io().in8(port::SeqData), 0x02);
}

// Whatever the program writes, no register or memory access brings the
// emulation down.
TEST(Vga, RandomRegisterWritesNeverCrash)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    for (Adapter a : {Adapter::Ega, Adapter::Vga, Adapter::Mcga, Adapter::Vesa, Adapter::VesaGran4k, Adapter::Paradise,
                      Adapter::Genoa, Adapter::Trident, Adapter::Tseng3000, Adapter::Tseng4000, Adapter::Video7, Adapter::None}) {
        // The VESA flag is set so that chipset boards go through the 4Fxxh calls as well.
        Machine m(a, true);
        std::array<uint8_t, 512> buf{};
        for (int i = 0; i < 4000; ++i) {
            const uint16_t p = static_cast<uint16_t>(port::First + rng() % port::Count);
            switch (rng() % 6) {
            case 0:
                m.pc->io().in8(p);
                break;
            case 1:
            case 2:
                m.pc->io().out8(p, static_cast<uint8_t>(rng()));
                break;
            case 3:
                m.pc->video().write(static_cast<uint16_t>(rng()), static_cast<uint8_t>(rng()));
                m.pc->video().read(static_cast<uint16_t>(rng()));
                break;
            case 4:
                m.pc->video().fillBlock(static_cast<uint16_t>(rng()), 1, rng() % 70000);
                // Counts up to 69999 exceed the 64 KB window, which exercises the stop at its end.
                break;
            default: {
                Regs r;
                r.ax = static_cast<uint16_t>(rng());
                r.bx = static_cast<uint16_t>(rng());
                r.cx = static_cast<uint16_t>(rng() % 300);
                r.dx = static_cast<uint16_t>(rng());
                r.buffer = buf.data();
                if ((r.ah() == 0x10 && (r.al() == 0x12 || r.al() == 0x17)) || r.ah() == 0x13)  // host buffers: 512 bytes
                    r.cx = static_cast<uint16_t>(std::min<uint16_t>(r.cx, 170));
                m.pc->int10(r);
                break;
            }
            }
        }
        int w = 0, h = 0;
        // snapshot fills in w and h, so the vector's size is checked against the dimensions it
        // reported itself.
        const size_t pixels = m.pc->video().snapshot(w, h).size();
        EXPECT_EQ(pixels, static_cast<size_t>(w) * h);
    }
}
