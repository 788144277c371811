// Adapter detection, mode checks and the palette.
#include "display.h"
#include "primitives.h"

#include "dos/vga_ports.h"

#include <cstring>

namespace orv::dosapp {

namespace port = dos::video::port;

namespace {
// These fill table entries 16 to 38. Entries 39 to 63 stay zero from the member initialiser and so
// lead to whatever entry 0 holds.
constexpr std::array<uint8_t, 23> kLogicalDefaults{10, 2, 1, 2, 0, 1, 8, 0, 3, 0, 2, 3, 3, 0, 0, 3, 0, 0, 3, 0, 3, 0, 3};
}

const char* adapterCodeName(AdapterCode code)
{
    switch (code) {
    case AdapterCode::Ega:
        return "EGA";
    case AdapterCode::Vga:
        return "VGA";
    case AdapterCode::Mcga:
        return "MCGA";
    case AdapterCode::Vesa:
        return "VESA";
    case AdapterCode::Mode13:
        return "300x200";
    case AdapterCode::Paradise:
        return "Paradise";
    case AdapterCode::Tseng3000:
        return "Tseng 3000";
    case AdapterCode::Tseng4000:
        return "Tseng 4000";
    case AdapterCode::Genoa:
        return "Genoa 6400+";
    case AdapterCode::Trident:
        return "Trident 8900";
    case AdapterCode::Video7:
        return "Video 7";
    }
    return "";
}

ColourModel::ColourModel()
{
    for (int i = 0; i < 16; ++i)
        table[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < kLogicalDefaults.size(); ++i)
        table[16 + i] = kLogicalDefaults[i];
}

// Logical colours below 16 take one look-up. Higher ones take two, so that remapping one of the
// first 16 entries also moves the logical colours that refer to it. By default logical 22 reads 8
// from the table, then entry 8, giving 8. Out-of-range values yield choice 0.
uint8_t ColourModel::choiceOf(int logical) const
{
    if (logical < 0 || logical >= 64)
        return 0;
    if (logical < 16)
        return table[logical] & 15;
    return table[table[logical] & 15] & 15;
}

std::array<uint8_t, 3> egaLevels(uint8_t n)
{
    // The bit in the low half of the number weighs 2 and its partner three places up weighs 1. For
    // 28 (bits 2, 3 and 4) the levels are red 2, green 1, blue 1.
    auto level = [n](int low, int high) { return static_cast<uint8_t>(((n >> low) & 1) * 2 + ((n >> high) & 1)); };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// Inverse of egaLevels: each table holds the bits for levels 0 to 3, so (2, 1, 1) gives 4 | 16 | 8
// = 28. The mask wraps a level outside 0..3 instead of clamping it, so 4 becomes 0.
uint8_t egaNumber(int red, int green, int blue)
{
    static constexpr uint8_t kRed[4] = {0, 32, 4, 36};
    static constexpr uint8_t kGreen[4] = {0, 16, 2, 18};
    static constexpr uint8_t kBlue[4] = {0, 8, 1, 9};
    return static_cast<uint8_t>(kRed[red & 3] | kGreen[green & 3] | kBlue[blue & 3]);
}

Display::Display(dos::Pc& pc, Mab& mab) : pc_(pc), mab_(mab)
{
    // The map is held until the destructor returns it to mab_, so the Mab must outlive this
    // object. prims_ is still null here; use() creates it once detection succeeds.
    inverse_ = static_cast<uint8_t*>(mab_.allocFar(kInverseEntries));
    if (!inverse_)
        throw FatalError(4, "Inverse Colour Map");
    std::fill_n(inverse_, kInverseEntries, 0);
    rebuildNearest();
}

Display::~Display()
{
    mab_.freeFar(inverse_);
}

// ------------------------------------------------------------ registers

uint8_t Display::seqRead(uint8_t index)
{
    pc_.io().out8(port::SeqIndex, index);
    return pc_.io().in8(port::SeqData);
}

void Display::seqWrite(uint8_t index, uint8_t value)
{
    pc_.io().out8(port::SeqIndex, index);
    pc_.io().out8(port::SeqData, value);
}

uint8_t Display::attrRead(uint8_t index)
{
    pc_.io().in8(port::ColourStatus);  // reset the flip-flop
    pc_.io().in8(port::MonoStatus);
    pc_.io().out8(port::AttrIndex, index);
    const uint8_t v = pc_.io().in8(port::AttrRead);
    pc_.io().out8(port::AttrIndex, 0x20);  // display on again
    return v;
}

// Index and data share one port, and a flip-flop decides which one a write means. After the status
// reads, the first write is the index, the second the data, and the third an index again, whose
// bit 5 turns the display back on.
void Display::attrWrite(uint8_t index, uint8_t value)
{
    pc_.io().in8(port::ColourStatus);
    pc_.io().in8(port::MonoStatus);
    pc_.io().out8(port::AttrIndex, index);
    pc_.io().out8(port::AttrIndex, value);
    pc_.io().out8(port::AttrIndex, 0x20);
}

// Bit 0 of the miscellaneous output register tells whether the CRTC answers at the colour or the
// monochrome address. A mode set can change it, so ask again after one.
uint16_t Display::crtcPort()
{
    return (pc_.io().in8(port::MiscRead) & 1) ? port::CrtcIndex : port::MonoCrtcIndex;
}

// --------------------------------------------------------------- probes

bool Display::modeCheck(uint8_t mode)
{
    dos::Regs r;
    r.ax = mode;
    pc_.int10(r);
    r = {};
    r.ax = 0x0F00;
    pc_.int10(r);
    return r.al() == mode;
}

bool Display::probeEga()
{
    if (!modeCheck(0x10))
        return false;
    // The mode set loads the BIOS default palette, so the interface colours have to be written
    // after it.
    for (int i = 0; i < 16; ++i)
        setPaletteRegister(i, colours_.ega[i]);
    return true;
}

bool Display::probeVga()
{
    return modeCheck(0x12);
}

bool Display::probeMcga()
{
    if (!probeVga())
        return false;
    // Function 1Bh echoes its number in AL when supported and fills the buffer. Its first four
    // bytes are a far pointer, offset before segment, to the static functionality table. Byte 2 of
    // that table covers modes 10h to 13h, so bit 3 stands for mode 13h. The screen stays in mode
    // 12h from probeVga.
    std::array<uint8_t, 64> state{};
    dos::Regs r;
    r.ax = 0x1B00;
    r.buffer = state.data();
    pc_.int10(r);
    if (r.al() != 0x1B)
        return false;
    const dos::FarPtr table{static_cast<uint16_t>(state[2] | state[3] << 8), static_cast<uint16_t>(state[0] | state[1] << 8)};
    return (pc_.memory().byte(dos::FarPtr{table.seg, static_cast<uint16_t>(table.off + 2)}) & 0x08) != 0;
}

bool Display::probeVesa()
{
    std::array<uint8_t, 512> info{};
    dos::Regs r;
    r.ax = 0x4F00;
    r.buffer = info.data();
    pc_.int10(r);
    if (r.al() != 0x4F || std::memcmp(info.data(), "VESA", 4) != 0)
        return false;
    std::array<uint8_t, 256> mode{};
    r = {};
    // Mode 101h is 640 x 480 with 256 colours. The words at 4, 6 and 8 are the window granularity
    // in KB, the window size in KB and the segment of window A. Banks are 64 KB steps at A000h, so
    // other window layouts are refused, as is a zero granularity.
    r.ax = 0x4F01;
    r.cx = 0x101;
    r.buffer = mode.data();
    pc_.int10(r);
    const uint16_t granularity = static_cast<uint16_t>(mode[4] | mode[5] << 8);
    const uint16_t size = static_cast<uint16_t>(mode[6] | mode[7] << 8);
    const uint16_t segment = static_cast<uint16_t>(mode[8] | mode[9] << 8);
    if (r.al() != 0x4F || size != 64 || segment != 0xA000 || granularity == 0)
        return false;
    // Kept for bank selection: with 4 KB granularity, one 64 KB bank is 16 window units.
    vesaGranularityKb_ = granularity;
    r = {};
    r.ax = 0x4F02;
    r.bx = 0x101;
    pc_.int10(r);
    return true;
}

bool Display::probeParadise()
{
    const char sig[4] = {0x56, 0x47, 0x41, 0x3D};
    // The ROM signature is compared before any mode is set, so a board without it is turned down
    // with its mode and registers untouched.
    for (int i = 0; i < 4; ++i)
        if (pc_.memory().byte(0xC000, static_cast<uint16_t>(0x7D + i)) != static_cast<uint8_t>(sig[i]))
            return false;
    if (!modeCheck(0x5F))
        return false;
    pc_.io().out8(port::GcIndex, 0x0B);
    if (!(pc_.io().in8(port::GcData) & 0x80))
        return false;
    // A word write sends the low byte 0Fh to the index port and the high byte 05h to the data port
    // after it.
    pc_.io().out16(port::GcIndex, 0x050F);  // unlock
    return true;
}

bool Display::probeGenoa()
{
    // The byte at C000:0037 is itself an offset into the ROM, and the signature is looked for
    // where it points.
    const uint8_t at = pc_.memory().byte(0xC000, 0x37);
    const uint8_t sig[4] = {0x77, 0x11, 0x99, 0x66};
    for (int i = 0; i < 4; ++i)
        if (pc_.memory().byte(0xC000, static_cast<uint16_t>(at + i)) != sig[i])
            return false;
    return modeCheck(0x5C);
}

bool Display::probeTrident()
{
    // Bit 1 of this register has to read back inverted: after writing 0 the low nibble must be 2.
    // The old value goes back before the verdict, so a board that fails keeps its setting.
    const uint8_t saved = seqRead(0x0E);
    seqWrite(0x0E, 0);
    const uint8_t back = seqRead(0x0E);
    seqWrite(0x0E, saved);
    if ((back & 0x0F) != 2)
        return false;
    seqWrite(0x0B, 0);
    if (seqRead(0x0B) <= 2)
        return false;
    return modeCheck(0x5D);
}

int Display::probeTseng()
{
    // These two writes are the Tseng key that opens the extended registers, so they must precede
    // the attribute test. The second port depends on colour or monochrome addressing, as in
    // crtcPort.
    pc_.io().out8(port::HerculesConfig, 3);
    pc_.io().out8((pc_.io().in8(port::MiscRead) & 1) ? port::CgaMode : port::MonoMode, 0xA0);
    const uint8_t first = attrRead(0x16);
    // Bit 4 of attribute register 16h must hold a flipped value: from 00h, 10h is written and must
    // read back as 10h. The first value is restored before the result is judged.
    attrWrite(0x16, first ^ 0x10);
    const uint8_t second = attrRead(0x16);
    attrWrite(0x16, first);
    if ((first ^ second) != 0x10)
        return 0;
    if (!modeCheck(0x2E))
        return 0;
    // The two chips differ in CRTC register 33h. If flipping its low four bits changes what is
    // read, the result is 7, otherwise 6; both are AdapterCode values. The port is looked up after
    // modeCheck because that may have moved it.
    const uint16_t crtc = crtcPort();
    pc_.io().out8(crtc, 0x33);
    const uint8_t was = pc_.io().in8(static_cast<uint16_t>(crtc + 1));
    pc_.io().out8(static_cast<uint16_t>(crtc + 1), was ^ 0x0F);
    const uint8_t now = pc_.io().in8(static_cast<uint16_t>(crtc + 1));
    pc_.io().out8(static_cast<uint16_t>(crtc + 1), was);
    return now != was ? 7 : 6;
}

bool Display::probeVideo7()
{
    pc_.io().out8(port::SeqIndex, 0x06);
    const uint16_t crtc = crtcPort();
    auto fail = [this] {
        pc_.io().out8(port::SeqData, 0x06);
        return false;
    };
    // On this chipset CRTC register 1Fh reads as register 0Ch XOR EAh. With 55h in 0Ch, 1Fh must
    // give BFh. The test uses the value read back, and 0Ch, the high byte of the display start
    // address, is restored before judging.
    pc_.io().out8(crtc, 0x0C);
    const uint8_t saved = pc_.io().in8(static_cast<uint16_t>(crtc + 1));
    pc_.io().out8(static_cast<uint16_t>(crtc + 1), 0x55);
    const uint8_t d = pc_.io().in8(static_cast<uint16_t>(crtc + 1));
    pc_.io().out8(crtc, 0x1F);
    const uint8_t e = pc_.io().in8(static_cast<uint16_t>(crtc + 1));
    pc_.io().out8(crtc, 0x0C);
    pc_.io().out8(static_cast<uint16_t>(crtc + 1), saved);
    if (e != (d ^ 0xEA))
        return fail();
    if (seqRead(0x8E) >= 0x70)
        return fail();
    dos::Regs r;
    r.ax = 0x6F05;
    r.bx = 0x67;
    pc_.int10(r);
    return true;
}

bool Display::probe(AdapterCode code)
{
    switch (code) {
    case AdapterCode::Ega:
        return probeEga();
    case AdapterCode::Vga:
        return probeVga();
    case AdapterCode::Mcga:
        return probeMcga();
    case AdapterCode::Vesa:
        return probeVesa();
    case AdapterCode::Paradise:
        return probeParadise();
    case AdapterCode::Genoa:
        return probeGenoa();
    case AdapterCode::Trident:
        return probeTrident();
    case AdapterCode::Tseng3000:
    case AdapterCode::Tseng4000:
        // A result of 0 matches neither Tseng code, so a board without the chip gives false for
        // both.
        return probeTseng() == static_cast<int>(code);
    case AdapterCode::Video7:
        return probeVideo7();
    case AdapterCode::Mode13:
        return false;
    }
    return false;
}

void Display::use(AdapterCode code)
{
    code_ = code;
    // Codes 0 to 2 (EGA, VGA, MCGA) are the planar family. Replacing prims_ destroys the previous
    // object, so references obtained from prims() don't survive a new detection.
    if (static_cast<int>(code) <= 2)
        prims_ = std::make_unique<PlanarPrimitives>(*this);
    else
        prims_ = std::make_unique<PackedPrimitives>(*this);
    paletteLoaded_ = false;
}

int Display::DetectDisplay(const DisplayOptions& options)
{
    options_ = options;
    found_ = false;
    std::optional<AdapterCode> code;
    // Forced options are tried in this order, and a failing one falls through to the next. Probes
    // change the video mode, so the chain must stop at the first success: a later probe would
    // replace the winner's mode.
    if (options.ega && probeEga())
        code = AdapterCode::Ega;
    else if (options.vga && probeVga())
        code = AdapterCode::Vga;
    else if (options.mcga && probeMcga())
        code = AdapterCode::Mcga;
    else if (options.vesa && probeVesa())
        code = AdapterCode::Vesa;
    if (!code) {
        // Chipset probes come before VESA so that a board's own driver wins over its VESA BIOS.
        // The generic probes run from most to least demanding: probeMcga includes the VGA test, so
        // asking VGA first would hide an MCGA.
        if (probeVideo7()) {
            code = AdapterCode::Video7;
            // This changes the stored copy, not the caller's options, and applies when the chipset
            // probe won, not when VESA was forced on the same board.
            options_.svga800 = options_.svga1024 = false;
        } else if (probeGenoa()) {
            code = AdapterCode::Genoa;
        } else if (probeTrident()) {
            code = AdapterCode::Trident;
        } else if (const int t = probeTseng()) {
            code = static_cast<AdapterCode>(t);
        } else if (probeParadise()) {
            code = AdapterCode::Paradise;
        } else if (probeVesa()) {
            code = AdapterCode::Vesa;
        } else if (probeMcga()) {
            code = AdapterCode::Mcga;
        } else if (probeVga()) {
            code = AdapterCode::Vga;
        } else if (probeEga()) {
            code = AdapterCode::Ega;
        }
    }
    if (!code) {
        TextMode();
        return 0;
    }
    found_ = true;
    use(*code);
    if (!prims_->planar()) {
        // The 640-pixel mode the probe may not have set itself.
        prims_->SetHighMode(640);
    }
    readFont();
    return 1;
}

// The font is 256 characters of 8 bytes. Characters 0 to 127 come from the table that interrupt
// vector 43h points to, 128 to 255 from the pointer that AX=1130h with BH=4 returns in ES:BP.
void Display::readFont()
{
    const dos::FarPtr low = pc_.memory().vector(0x43);
    pc_.memory().copyOut(low, font_.data(), 1024);
    dos::Regs r;
    r.ax = 0x1130;
    r.bx = 0x0400;
    pc_.int10(r);
    pc_.memory().copyOut(dos::FarPtr{r.es, r.bp}, font_.data() + 1024, 1024);
}

void Display::TextMode()
{
    dos::Regs r;
    r.ax = 0x0003;
    pc_.int10(r);
}

void Display::setPaletteRegister(int index, uint8_t value)
{
    dos::Regs r;
    r.ax = 0x1000;
    // BL is the register and BH the value: index 5 with 2Ah gives BX = 2A05h.
    r.bx = static_cast<uint16_t>(index | value << 8);
    pc_.int10(r);
}

void Display::sendDac(int first, int count)
{
    // The index is sent once, since the DAC moves to the next entry after three data writes.
    // Entries past 255 are dropped.
    pc_.io().out8(port::DacWriteIndex, static_cast<uint8_t>(first));
    for (int i = first; i < first + count && i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            pc_.io().out8(port::DacData, palette_[i][c]);
}

// Tries all 16 choices for each of the 64 level triples by summed level difference. A tie keeps
// the lower choice, as the comparison is strict. With the default colours, (2, 1, 1) lands at
// index 37 and finds choice 4 exactly. Call it again after changing colours_.ega, or nearest()
// answers from the old colours.
void Display::rebuildNearest()
{
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b) {
                int best = 0;
                int bestDistance = 1 << 30;
                for (int c = 0; c < 16; ++c) {
                    const auto l = egaLevels(colours_.ega[c]);
                    const int dist = std::abs(l[0] - r) + std::abs(l[1] - g) + std::abs(l[2] - b);
                    if (dist < bestDistance) {
                        bestDistance = dist;
                        best = c;
                    }
                }
                nearest_[r * 16 + g * 4 + b] = static_cast<uint8_t>(best);
            }
}

void Display::LoadPalette()
{
    for (int i = 0; i < 16; ++i) {
        const auto l = egaLevels(colours_.ega[i]);
        // Levels 0 to 3 become 0, 21, 42 and 63, spanning the DAC's 6-bit range.
        palette_[i] = {static_cast<uint8_t>(l[0] * 21), static_cast<uint8_t>(l[1] * 21), static_cast<uint8_t>(l[2] * 21)};
    }
    // Entries 16 to 47 are a grey ramp from 0 to 62. The entries from 48 on are left as they are,
    // which is where nextFree_ starts.
    for (int i = 0; i < 32; ++i)
        palette_[16 + i] = {static_cast<uint8_t>(2 * i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(2 * i)};
    // Before a successful detection prims_ is null and the planar branch runs.
    if (prims_ && !prims_->planar()) {
        sendDac(0, 256);
        paletteLoaded_ = true;
    } else {
        for (int i = 0; i < 16; ++i)
            setPaletteRegister(i, colours_.ega[i]);
        rebuildNearest();
    }
}

void Display::LoadColours()
{
    // Without a detected adapter there is no primitive table to pass the colours to.
    if (!prims_)
        return;
    for (int i = 0; i < 16; ++i)
        prims_->SetColour(i, colours_.ega[i]);
}

}  // namespace orv::dosapp
