// The video BIOS of the emulated adapters: mode sets, palette and DAC
// calls, font pointers, the functionality table, VESA 4Fxxh, and the ROM.
#include "vga.h"

#include <algorithm>
#include <cstring>

namespace orv::dos::video {

namespace {

constexpr ModeDesc kText{0x03, 720, 400, false, true};     // 9 x 16 cells
constexpr ModeDesc kEgaText{0x03, 640, 350, false, true};  // 8 x 14 cells
constexpr ModeDesc kEga{0x10, 640, 350, true, false};
constexpr ModeDesc kVga{0x12, 640, 480, true, false};
constexpr ModeDesc kMcga{0x13, 320, 200, false, false};

// Register 6 holds 14h instead of 06h: egaColourDac turns 14h into red 42, green 21, blue 0, which
// is brown, while 06h would give a dark yellow. Registers 8 to 15 add 38h, the three weak bits, so
// 38h is dark grey.
constexpr std::array<uint8_t, 16> kDefaultPalette{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// A 6-bit EGA colour number as 6-bit DAC components.
std::array<uint8_t, 3> egaColourDac(uint8_t n)
{
    // The low bit of a pair weighs two and the high bit one, so a component is 0, 21, 42 or 63.
    // For n = 24h both red bits are set: (2 + 1) * 21 = 63, full red.
    auto level = [n](int low, int high) { return static_cast<uint8_t>((((n >> low) & 1) * 2 + ((n >> high) & 1)) * 21); };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// Writes the low byte first, as the guest expects, and byte by byte because some fields sit at odd
// offsets, such as offset 5 of the functionality state.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Mode 3 has a different cell size on the EGA, so its list carries its own text entry. Chipset
// modes numbered 100h and above are left out here; findMode picks them up separately.
std::vector<ModeDesc> Vga::biosModes() const
{
    switch (adapter_) {
    case Adapter::None:
        return {};
    case Adapter::Ega:
        return {kEgaText, kEga};
    case Adapter::Vga:
    case Adapter::Mcga:
    case Adapter::Vesa:
    case Adapter::VesaGran4k:
        return {kText, kEga, kVga, kMcga};
    default: {
        std::vector<ModeDesc> m{kText, kEga, kVga, kMcga};
        if (chipset_)
            for (const ModeDesc& d : chipset_->extendedModes())
                if (d.number < 0x100)
                    m.push_back(d);
        return m;
    }
    }
}

// Answers for the three packed 256-colour VESA modes, or nullopt when the adapter has no VESA
// BIOS. buildRom, the mode information call and findMode share this answer, so the advertised list
// and the accepted modes agree.
std::optional<ModeDesc> Vga::vesaMode(uint16_t number) const
{
    if (!hasVesa())
        return std::nullopt;
    const uint16_t widths[3] = {640, 800, 1024};
    const uint16_t heights[3] = {480, 600, 768};
    const uint16_t numbers[3] = {0x101, 0x103, 0x105};
    for (int i = 0; i < 3; ++i) {
        if (numbers[i] != number)
            continue;
        // The plain VESA adapters offer the fixed sizes. On other boards the width is matched
        // against the chipset's modes, so 105h is refused when the chipset has nothing 1024 pixels
        // wide.
        if (!chipset_ || adapter_ == Adapter::Vesa || adapter_ == Adapter::VesaGran4k)
            return ModeDesc{number, widths[i], heights[i], false, false};
        // A chipset's VESA BIOS offers what the chipset has.
        for (const ModeDesc& d : chipset_->extendedModes())
            if (d.width == widths[i] && !d.planar)
                return ModeDesc{number, d.width, d.height, false, false};
    }
    return std::nullopt;
}

std::optional<ModeDesc> Vga::findMode(uint16_t number) const
{
    // The first match wins: BIOS modes, then the chipset's own, then VESA numbers. The result is a
    // copy, since the searched vectors are temporaries.
    for (const ModeDesc& d : biosModes())
        if (d.number == number)
            return d;
    if (chipset_)
        for (const ModeDesc& d : chipset_->extendedModes())
            if (d.number == number)
                return d;
    return vesaMode(number);
}

// Loads the register defaults for a mode, then lets the chipset and the text code adjust them.
// With clear false the video memory keeps its contents; palette, DAC and banks are reset either
// way.
void Vga::setMode(uint16_t number, bool clear)
{
    const std::optional<ModeDesc> d = findMode(number);
    if (!d)
        return;  // the BIOS leaves an unknown mode alone
    // This must come first, because packed() and the later steps read mode_.
    mode_ = *d;
    const bool pk = packed();
    // Bit 0 is set in both values, so the CRTC answers at the colour ports after a mode set.
    misc_ = mode_.text ? 0x67 : 0xE3;
    // The values stand in register index order. Packed modes add the Chain4 bit (08h) to the
    // memory mode; the map mask 0Fh enables the four planes.
    seq_ = {0x03, 0x01, 0x0F, 0x00, static_cast<uint8_t>(pk ? 0x0E : 0x06)};
    gc_ = {0, 0, 0, 0, 0, static_cast<uint8_t>(pk ? 0x40 : 0x00), 0x05, 0x0F, 0xFF};
    crtc_.fill(0);
    // Counted in words for planar modes: 40 gives 80 bytes, or 640 pixels at eight per byte. For
    // packed modes a unit is eight pixels, so 320 gives 40 and 640 gives 80.
    crtc_[crtc::Offset] = static_cast<uint8_t>(mode_.planar ? 40 : mode_.width / 8);
    for (int i = 0; i < 16; ++i)
        attr_[i] = kDefaultPalette[i];
    attr_[attr::ModeControl] = pk ? 0x41 : 0x01;
    attr_[attr::Overscan] = 0;
    attr_[attr::PlaneEnable] = 0x0F;
    attr_[attr::HorizontalPan] = 0;
    attr_[attr::ColourSelect] = 0;
    // The next write to 3C0h is taken as an index again, whatever the program left half done.
    attrData_ = false;
    // The first 64 DAC entries are the EGA colours, so a palette register value from 0 to 3Fh
    // picks the right colour directly.
    for (int i = 0; i < 64; ++i)
        dac_[i] = egaColourDac(static_cast<uint8_t>(i));
    for (int i = 64; i < 256; ++i) {
        // The other 192 entries form a grey ramp: entry 64 gives 0, entry 160 gives 96 * 63 / 191
        // = 31, and entry 255 gives 63.
        const uint8_t g = static_cast<uint8_t>((i - 64) * 63 / 191);
        dac_[i] = {g, g, g};
    }
    dacMask_ = 0xFF;
    readBase_ = writeBase_ = 0;
    vesaWindow_ = 0;
    if (clear)
        std::fill(vram_.begin(), vram_.end(), 0);
    // Runs after the core defaults so that the chipset can override them.
    if (chipset_)
        chipset_->modeSet(mode_);
    // The BIOS data area has one byte for the mode, so a VESA number such as 101h is stored as
    // 01h. Function 0Fh reads this byte and the column count back.
    memory_.setByte(FarPtr{0x40, 0x49}, static_cast<uint8_t>(number));
    // Text is fixed at 80 columns because the 720 pixel mode has cells 9 wide; 720 / 8 would give
    // 90.
    memory_.setWord(FarPtr{0x40, 0x4A}, static_cast<uint16_t>(mode_.text ? 80 : mode_.width / 8));
    textModeSet(clear);
}

uint16_t Vga::vesaGranularityKb() const
{
    return adapter_ == Adapter::VesaGran4k ? 4 : 64;
}

// Fills the video ROM area and sets the font vectors. The layout offsets come from the kRom
// constants, which the BIOS calls also hand out to programs, so both sides must change together.
void Vga::buildRom()
{
    std::vector<uint8_t> rom(kRomBytes, 0);
    const auto& font = font8x8();
    // The system BIOS keeps characters 0..127; INT 43h points there.
    memory_.copyIn(FarPtr{kSystemFontSegment, kSystemFontOffset}, font.data(), 1024);
    // Done before the adapter check, so INT 43h has a valid font even with no adapter present.
    memory_.setVector(0x43, FarPtr{kSystemFontSegment, kSystemFontOffset});
    if (adapter_ == Adapter::None) {
        // No adapter: no option ROM, the area reads as empty bus.
        std::fill(rom.begin(), rom.end(), 0xFF);
        memory_.copyIn(FarPtr{kRomSegment, 0}, rom.data(), rom.size());
        return;
    }
    // The option ROM signature 55h AAh is followed by the length in 512-byte units: 8000h / 512 =
    // 64.
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = kRomBytes / 512;
    // Characters 128 to 255 start 128 * 8 = 1024 bytes into the font. INT 1Fh is pointed at this
    // copy below.
    std::memcpy(&rom[kRomFontHigh], font.data() + 1024, 1024);
    // Static functionality table: supported modes 0..7, 8..0Fh, 10h..13h.
    uint8_t* st = &rom[kRomStaticTable];
    st[0] = 0x08;  // mode 3
    st[1] = 0x00;
    st[2] = static_cast<uint8_t>(0x01 | 0x04 | 0x08);  // modes 10h, 12h, 13h
    st[7] = 0x07;  // scan lines 200, 350, 400
    const char* oem = "ORV EMULATED SVGA";
    // The copy includes the terminating zero: 18 bytes, well inside the 64 before the mode list at
    // 5140h.
    std::memcpy(&rom[kRomVesaOem], oem, std::strlen(oem) + 1);
    uint16_t* modes = reinterpret_cast<uint16_t*>(&rom[kRomVesaModes]);
    int n = 0;
    for (uint16_t m : {0x101, 0x103, 0x105})
        if (vesaMode(m))
            modes[n++] = m;
    // FFFFh ends the list. Without VESA modes it is the first entry and the list is empty.
    modes[n] = 0xFFFF;
    // Comes last so that the chipset can place its bytes over the common ones before the image is
    // copied to the guest.
    if (chipset_)
        chipset_->writeRom(rom);
    memory_.copyIn(FarPtr{kRomSegment, 0}, rom.data(), rom.size());
    memory_.setVector(0x1F, FarPtr{kRomSegment, kRomFontHigh});
}

// Dispatches a call in a fixed order: the chipset first, then the text services, then the common
// services below. A call nobody handles leaves the registers unchanged, which is how programs
// notice a missing function.
void Vga::int10(Regs& r)
{
    if (adapter_ == Adapter::None) {
        if (r.ah() == 0x0F) {
            // AH = 50h is 80 columns and AL = 07h the mode number.
            r.ax = 0x5007;  // the monochrome text mode
            r.bx = 0;
        } else if (r.ah() != 0x10) {
            textBios(r);  // the system BIOS drives the monochrome text screen
        }
        return;
    }
    if (chipset_ && chipset_->bios(r))
        return;
    if (textBios(r))
        return;
    switch (r.ah()) {
    case 0x00:
        // Bit 7 of AL asks to keep video memory: 92h sets mode 12h without clearing.
        setMode(r.al() & 0x7F, !(r.al() & 0x80));
        return;
    case 0x0F:
        r.setAl(static_cast<uint8_t>(memory_.byte(FarPtr{0x40, 0x49})));
        r.setAh(static_cast<uint8_t>(memory_.byte(FarPtr{0x40, 0x4A})));
        r.setBh(0);
        return;
    case 0x10:
        switch (r.al()) {
        case 0x00:
            // Higher numbers are ignored, since attr_ holds the control registers from index 10h
            // on.
            if (r.bl() < 16)
                attr_[r.bl()] = isEga() ? r.bh() : static_cast<uint8_t>(r.bh() & 0x3F);
            return;
        case 0x01:
            attr_[attr::Overscan] = r.bh();
            return;
        case 0x02:
            // The table is 17 bytes: sixteen palette registers, then the overscan colour.
            if (r.buffer) {
                for (int i = 0; i < 16; ++i)
                    attr_[i] = r.buffer[i];
                attr_[attr::Overscan] = r.buffer[16];
            }
            return;
        case 0x10:
            // Red travels in DH, green in CH and blue in CL, six bits each. The EGA has no DAC, so
            // the call does nothing there.
            if (!isEga())
                dac_[r.bl()] = {static_cast<uint8_t>(r.dh() & 0x3F), static_cast<uint8_t>(r.ch() & 0x3F),
                                static_cast<uint8_t>(r.cl() & 0x3F)};
            return;
        case 0x12:
            // The buffer must hold three bytes per entry up to CX or the end of the table. The sum
            // BX + i is computed as int, so BX = FFFFh fails the test instead of wrapping round to
            // entry 0.
            if (!isEga() && r.buffer)
                for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i)
                    for (int c = 0; c < 3; ++c)
                        dac_[r.bx + i][c] = r.buffer[i * 3 + c] & 0x3F;
            return;
        case 0x15:
            if (!isEga()) {
                r.setDh(dac_[r.bl()][0]);
                r.setCh(dac_[r.bl()][1]);
                r.setCl(dac_[r.bl()][2]);
            }
            return;
        case 0x17:
            if (!isEga() && r.buffer)
                for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i)
                    for (int c = 0; c < 3; ++c)
                        r.buffer[i * 3 + c] = dac_[r.bx + i][c];
            return;
        default:
            return;
        }
    case 0x11:
        // Subfunction 30h reports a font pointer in ES:BP: BH = 3 for the lower half of the 8x8
        // font, BH = 4 for the upper half. Other selectors change no register.
        if (r.al() == 0x30) {
            if (r.bh() == 0x03) {
                r.es = kSystemFontSegment;
                r.bp = kSystemFontOffset;
            } else if (r.bh() == 0x04) {
                r.es = kRomSegment;
                r.bp = kRomFontHigh;
            } else {
                return;
            }
            r.cx = 8;
            // DL is the number of rows minus one: 480 / 8 - 1 = 59 in mode 12h.
            r.setDl(static_cast<uint8_t>(mode_.text ? 24 : mode_.height / 8 - 1));
        }
        return;
    case 0x1A:
        if (r.al() == 0x00 && !isEga()) {
            // AL = 1Ah tells the caller that the function exists; an EGA leaves AL at 0.
            r.setAl(0x1A);
            r.bx = 0x0008;  // VGA with colour display
        }
        return;
    case 0x1B:
        // The functionality call is in the MCGA-class BIOS and the Super VGA BIOSes.
        if (r.bx == 0 && r.buffer && adapter_ != Adapter::Vga && !isEga()) {
            // The caller's buffer must have room for 64 bytes. Its first four become a far pointer
            // to the static table in ROM, offset before segment.
            std::memset(r.buffer, 0, 64);
            put16(r.buffer, kRomStaticTable);
            put16(r.buffer + 2, kRomSegment);
            r.buffer[4] = static_cast<uint8_t>(mode_.number);
            put16(r.buffer + 5, static_cast<uint16_t>(mode_.text ? 80 : mode_.width / 8));
            // This is the full row count, unlike DL in function 11h: 60 in mode 12h.
            r.buffer[0x22] = static_cast<uint8_t>(mode_.text ? 25 : mode_.height / 8);
            r.setAl(0x1B);
        }
        return;
    case 0x4F:
        if (hasVesa())
            vesa(r);
        return;
    default:
        return;
    }
}

// Successful functions set AX to 004Fh and return. A break leads to the 014Fh at the end, the VESA
// answer for a failed call.
void Vga::vesa(Regs& r)
{
    switch (r.al()) {
    case 0x00: {
        if (!r.buffer)
            break;
        std::memset(r.buffer, 0, 256);
        std::memcpy(r.buffer, "VESA", 4);
        put16(r.buffer + 4, 0x0102);
        put16(r.buffer + 6, kRomVesaOem);
        put16(r.buffer + 8, kRomSegment);
        put16(r.buffer + 14, kRomVesaModes);
        put16(r.buffer + 16, kRomSegment);
        // Memory size in 64 KB blocks: 100000h / 10000h = 16.
        put16(r.buffer + 18, static_cast<uint16_t>(kVramBytes / 0x10000));
        r.ax = 0x004F;
        return;
    }
    case 0x01: {
        const auto m = vesaMode(r.cx & 0x7FFF);
        if (!m || !r.buffer)
            break;
        std::memset(r.buffer, 0, 256);
        put16(r.buffer + 0, 0x009B);
        // Describes window A. The fields of window B stay zero from the memset, in line with
        // function 05h refusing it.
        r.buffer[2] = 0x07;
        put16(r.buffer + 4, vesaGranularityKb());
        put16(r.buffer + 6, 64);
        put16(r.buffer + 8, 0xA000);
        put16(r.buffer + 16, m->width);
        // Bytes per scan line equal the width, because a packed pixel takes one byte.
        put16(r.buffer + 18, m->width);
        put16(r.buffer + 20, m->height);
        r.buffer[22] = 8;
        r.buffer[23] = 16;
        r.buffer[24] = 1;
        r.buffer[25] = 8;
        r.buffer[26] = 1;
        r.buffer[27] = 4;  // packed pixel
        r.ax = 0x004F;
        return;
    }
    case 0x02: {
        // Bit 15 of BX is the keep-memory flag and is not part of the number. Ordinary BIOS modes
        // such as 13h are accepted here too.
        const uint16_t number = r.bx & 0x7FFF;
        if (!findMode(number))
            break;
        if (number >= 0x100 && chipset_ && adapter_ != Adapter::Vesa && adapter_ != Adapter::VesaGran4k) {
            // Through the chipset's own mode of that size.
            const ModeDesc want = *vesaMode(number);
            for (const ModeDesc& d : chipset_->extendedModes())
                if (d.width == want.width && !d.planar) {
                    setMode(d.number, !(r.bx & 0x8000));
                    break;
                }
            // setMode stored the chipset's number; the VESA number goes back in so that function
            // 03h reports the mode the program asked for.
            mode_.number = number;
        } else {
            setMode(number, !(r.bx & 0x8000));
        }
        r.ax = 0x004F;
        return;
    }
    case 0x03:
        r.bx = mode_.number;
        r.ax = 0x004F;
        return;
    case 0x05:
        if (r.bl() != 0)
            break;  // window B does not exist
        if (r.bh() == 0x00) {
            vesaWindow_ = r.dx;
            // The position counts granularity units: 16 on a 4 KB board is 10000h, and so is 1 on
            // a 64 KB board. The largest product, FFFFh * 64 * 1024, still fits in 32 bits.
            const uint32_t base = uint32_t{r.dx} * vesaGranularityKb() * 1024;
            setBanks(base, base);
        } else if (r.bh() == 0x01) {
            r.dx = vesaWindow_;
        } else {
            break;
        }
        r.ax = 0x004F;
        return;
    default:
        break;
    }
    r.ax = 0x014F;
}

}  // namespace orv::dos::video
