/*
 * Models the display adapter's registers and video memory and turns them into RGB pixels. Port
 * accesses are offered to the chipset object first and then decoded to the standard registers,
 * which steer planar memory access and the colour lookup. In planar modes a read loads four
 * latches that later writes mix in; in linear modes the bank bases from setBanks() place the
 * window in video memory. mode_ decides which of these paths applies, and snapshot() draws the
 * whole screen by it.
 */
#include "vga.h"

#include <algorithm>
#include <cstring>

namespace orv::dos::video {

Vga::Vga(Adapter adapter, bool vesaBios, RealMemory& memory)
    : adapter_(adapter), vesaBios_(vesaBios), memory_(memory), chipset_(makeChipset(adapter)), vram_(kVramBytes, 0)
{
    // The chipset has to be attached before reset(), which calls into it.
    if (chipset_)
        chipset_->attach(*this);
    reset();
}

Vga::~Vga() = default;

void Vga::attach(ports::SimBus& bus)
{
    if (adapter_ != Adapter::None)
        claim_ = bus.claim(port::First, port::Count, *this);
}

void Vga::reset()
{
    if (chipset_)
        chipset_->reset();
    buildRom();
    if (adapter_ != Adapter::None) {
        setMode(3, true);
    } else {
        // The monochrome text screen of the system board's BIOS; its card has no registers here.
        mode_ = ModeDesc{0x07, 720, 350, false, true};
        memory_.setByte(FarPtr{0x40, 0x49}, 0x07);
        textModeSet(true);
    }
}

bool Vga::hasVesa() const
{
    // The vesaBios_ flag has no effect on an adapter without a chipset object.
    return adapter_ == Adapter::Vesa || adapter_ == Adapter::VesaGran4k || (vesaBios_ && chipset_ != nullptr);
}

void Vga::setBanks(uint32_t readBase, uint32_t writeBase)
{
    // The modulo keeps the base itself in range. A window starting near the end can still run past
    // it, so read() and write() wrap the sum of base and offset again.
    readBase_ = readBase % kVramBytes;
    writeBase_ = writeBase % kVramBytes;
}

// ---------------------------------------------------------------- registers

uint8_t Vga::readIndexed(Block b, uint8_t index)
{
    // The chipset answers ahead of the write-only test, so registers it handles can be read even
    // where the standard ones give FFh. An empty answer falls through to the standard set.
    if (chipset_)
        if (auto v = chipset_->readIndexed(b, index))
            return *v;
    if (writeOnlyRegisters())
        return 0xFF;  // EGA registers cannot be read back
    switch (b) {
    case Block::Seq:
        return index < seq_.size() ? seq_[index] : 0;
    case Block::Gc:
        return index < gc_.size() ? gc_[index] : 0;
    case Block::Crtc:
        return index < crtc::Count ? crtc_[index] : 0;
    case Block::Attr:
        return index < attr_.size() ? attr_[index] : 0;
    }
    return 0;
}

void Vga::writeIndexed(Block b, uint8_t index, uint8_t value)
{
    if (chipset_ && chipset_->writeIndexed(b, index, value))
        return;
    switch (b) {
    case Block::Seq:
        if (index < seq_.size())
            seq_[index] = value;
        break;
    case Block::Gc:
        if (index < gc_.size())
            gc_[index] = value;
        break;
    case Block::Crtc:
        if (index < crtc::Count)
            crtc_[index] = value;
        break;
    case Block::Attr:
        // Outside the EGA, palette entries keep six bits, the part planarRgb() uses; the remaining
        // attribute registers keep all eight. Indexes past the array are dropped here and read as
        // 0.
        if (index < attr_.size())
            attr_[index] = isEga() || index >= attr::PaletteCount ? value : static_cast<uint8_t>(value & 0x3F);
        break;
    }
}

uint8_t Vga::ioRead8(uint16_t p)
{
    if (chipset_)
        if (auto v = chipset_->readPort(p))
            return *v;
    // The CRTC answers at the colour or the monochrome address pair, not at both; the pair not in
    // use reads FFh and ignores writes.
    const bool crtcHere = colourCrtc() ? (p == port::CrtcIndex || p == port::CrtcData)
                                       : (p == port::MonoCrtcIndex || p == port::MonoCrtcData);
    switch (p) {
    case port::AttrIndex:
        return writeOnlyRegisters() ? 0xFF : static_cast<uint8_t>(attrIndex_);
    case port::AttrRead:
        return readIndexed(Block::Attr, attrIndex_ & 0x1F);
    case port::SeqIndex:
        return writeOnlyRegisters() ? 0xFF : seqIndex_;
    case port::SeqData:
        return readIndexed(Block::Seq, seqIndex_);
    case port::GcIndex:
        return writeOnlyRegisters() ? 0xFF : gcIndex_;
    case port::GcData:
        return readIndexed(Block::Gc, gcIndex_);
    case port::MiscRead:
        return writeOnlyRegisters() ? 0xFF : misc_;
    case port::DacMask:
        return isEga() ? 0xFF : dacMask_;
    case port::DacReadIndex:
        // Reads back the direction of the last index written: 3 after the read index, 0 after the
        // write index.
        return isEga() ? 0xFF : (dacReading_ ? 0x03 : 0x00);
    case port::DacWriteIndex:
        return isEga() ? 0xFF : dacWrite_;
    case port::DacData: {
        if (isEga())
            return 0xFF;
        const uint8_t v = dac_[dacRead_][dacStep_];
        // After the third component the index moves on, so a run of entries can be read after
        // setting the index once. dacStep_ is shared with writing, and writing either index port
        // restarts it at red.
        if (++dacStep_ == 3) {
            dacStep_ = 0;
            ++dacRead_;
        }
        return v;
    }
    case port::ColourStatus:
    case port::MonoStatus:
        if ((p == port::ColourStatus) != colourCrtc())
            return 0xFF;
        // Reading the status makes the attribute port expect an index next. Programs rely on this
        // because they can't otherwise tell which half of the pair is due.
        attrData_ = false;
        // The retrace bits flip on each read and do not follow time, so a loop waiting for retrace
        // to begin or to end finishes after a few reads.
        retraceToggle_ = !retraceToggle_;
        return retraceToggle_ ? 0x09 : 0x00;  // vertical retrace and display disable
    default:
        if (crtcHere) {
            if (p == port::CrtcIndex || p == port::MonoCrtcIndex)
                return writeOnlyRegisters() ? 0xFF : crtcIndex_;
            return readIndexed(Block::Crtc, crtcIndex_);
        }
        return 0xFF;
    }
}

void Vga::ioWrite8(uint16_t p, uint8_t v)
{
    if (chipset_ && chipset_->writePort(p, v))
        return;
    const bool crtcHere = colourCrtc() ? (p == port::CrtcIndex || p == port::CrtcData)
                                       : (p == port::MonoCrtcIndex || p == port::MonoCrtcData);
    switch (p) {
    case port::AttrIndex:
        // Index and data share this one port in turn, and attrData_ tells which is due. The mask
        // drops the index's upper bits, among them bit 5, which on the hardware enables the
        // display and selects no register.
        if (!attrData_)
            attrIndex_ = v;
        else
            writeIndexed(Block::Attr, attrIndex_ & 0x1F, v);
        attrData_ = !attrData_;
        break;
    case port::MiscWrite:
        misc_ = v;
        break;
    case port::SeqIndex:
        seqIndex_ = v;
        break;
    case port::SeqData:
        writeIndexed(Block::Seq, seqIndex_, v);
        break;
    case port::GcIndex:
        gcIndex_ = v;
        break;
    case port::GcData:
        writeIndexed(Block::Gc, gcIndex_, v);
        break;
    case port::DacMask:
        dacMask_ = v;
        break;
    case port::DacReadIndex:
        dacRead_ = v;
        dacStep_ = 0;
        dacReading_ = true;
        break;
    case port::DacWriteIndex:
        dacWrite_ = v;
        dacStep_ = 0;
        dacReading_ = false;
        break;
    case port::DacData:
        if (isEga())
            break;
        dacLatch_[dacStep_] = v & 0x3F;
        if (++dacStep_ == 3) {
            // The entry changes only when its third component arrives, so a half-written colour
            // never shows on screen.
            dac_[dacWrite_] = dacLatch_;
            dacStep_ = 0;
            ++dacWrite_;
        }
        break;
    default:
        if (crtcHere) {
            if (p == port::CrtcIndex || p == port::MonoCrtcIndex)
                crtcIndex_ = v;
            else
                writeIndexed(Block::Crtc, crtcIndex_, v);
        }
        break;
    }
}

// ------------------------------------------------------------------ memory

namespace {

uint8_t rotate(uint8_t v, int n)
{
    // A count of 0 works too: v << 8 falls outside the byte and the cast drops it. rotate(01h, 1)
    // gives 80h.
    n &= 7;
    return static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

// The second operand is the latch, not the byte at the address being written, so a program must
// read that address first for AND, OR and XOR to act on what is there.
uint8_t alu(uint8_t data, uint8_t latch, int function)
{
    switch (function) {
    case 1:
        return data & latch;
    case 2:
        return data | latch;
    case 3:
        return data ^ latch;
    default:
        return data;
    }
}

}  // namespace

uint8_t Vga::read(uint16_t offset)
{
    if (!mode_.planar)
        return vram_[(readBase_ + offset) % kVramBytes];
    // All four latches load whichever read mode is set, as write() may need every plane later.
    for (int p = 0; p < 4; ++p)
        latch_[p] = vram_[p * kPlaneBytes + offset];
    if (gc_[gc::Mode] & 0x08) {
        // Colour compare: a 1 where every cared-for plane matches.
        uint8_t result = 0xFF;
        for (int p = 0; p < 4; ++p) {
            if (!(gc_[gc::ColourDontCare] & (1 << p)))
                continue;
            // want spreads the plane's compare bit over eight pixels, and the inverted XOR leaves
            // 1 where they agree. With compare colour 5 and all planes cared for, a pixel matches
            // when planes 0 and 2 are 1 and planes 1 and 3 are 0. With no plane cared for the
            // result is FFh.
            const uint8_t want = (gc_[gc::ColourCompare] & (1 << p)) ? 0xFF : 0x00;
            result &= static_cast<uint8_t>(~(latch_[p] ^ want));
        }
        return result;
    }
    return latch_[gc_[gc::ReadMap] & 3];
}

void Vga::write(uint16_t offset, uint8_t value)
{
    if (!mode_.planar) {
        vram_[(writeBase_ + offset) % kVramBytes] = value;
        return;
    }
    const int writeMode = gc_[gc::Mode] & 3;
    const int function = (gc_[gc::DataRotate] >> 3) & 3;
    const uint8_t rotated = rotate(value, gc_[gc::DataRotate] & 7);
    uint8_t mask = gc_[gc::BitMask];
    // In write mode 3 the rotated byte only narrows the bit mask; the colour comes from set/reset.
    if (writeMode == 3)
        mask &= rotated;
    const uint8_t mapMask = seq_[seq::MapMask];
    for (int p = 0; p < 4; ++p) {
        if (!(mapMask & (1 << p)))
            continue;
        const uint8_t latch = latch_[p];
        uint8_t data;
        switch (writeMode) {
        case 0:
            // Planes enabled for set/reset take a solid 0 or 1 from it and ignore the byte; the
            // others take the rotated byte.
            data = (gc_[gc::EnableSetReset] & (1 << p)) ? ((gc_[gc::SetReset] & (1 << p)) ? 0xFF : 0x00) : rotated;
            data = alu(data, latch, function);
            break;
        case 1:
            // Copies the eight pixels of the last read in one go. The continue skips the merge
            // below, so the bit mask plays no part.
            vram_[p * kPlaneBytes + offset] = latch;
            continue;
        case 2:
            // The byte is a colour number here: 5 gives FFh for planes 0 and 2 and 00h for planes
            // 1 and 3.
            data = alu((value & (1 << p)) ? 0xFF : 0x00, latch, function);
            break;
        default:
            data = (gc_[gc::SetReset] & (1 << p)) ? 0xFF : 0x00;
            break;
        }
        // Pixels outside the mask come from the latch: mask 0Fh, data FFh and latch A0h store AFh.
        // Without a prior read of this offset they would take the pixels of another one.
        vram_[p * kPlaneBytes + offset] = static_cast<uint8_t>((data & mask) | (latch & ~mask));
    }
}

void Vga::writeBlock(uint16_t offset, const uint8_t* src, uint32_t count)
{
    // Stops at the end of the 64 KB window instead of wrapping to its start: offset FFF0h with 20h
    // bytes writes 10h.
    count = std::min<uint32_t>(count, 0x10000u - offset);
    // The direct copy needs a linear mode and a range that ends inside video memory. Otherwise
    // write() handles each byte, applying the planar registers or wrapping at the end of memory.
    if (!mode_.planar && writeBase_ + offset + count <= kVramBytes) {
        std::memcpy(&vram_[writeBase_ + offset], src, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        write(static_cast<uint16_t>(offset + i), src[i]);
}

void Vga::fillBlock(uint16_t offset, uint8_t value, uint32_t count)
{
    count = std::min<uint32_t>(count, 0x10000u - offset);
    if (!mode_.planar && writeBase_ + offset + count <= kVramBytes) {
        std::memset(&vram_[writeBase_ + offset], value, count);
        return;
    }
    // write() leaves the latches unchanged, so a planar fill mixes the same latched pixels into
    // every byte. In write mode 1 this repeats the latched pattern.
    for (uint32_t i = 0; i < count; ++i)
        write(static_cast<uint16_t>(offset + i), value);
}

void Vga::readBlock(uint16_t offset, uint8_t* dst, uint32_t count)
{
    // Bytes of dst beyond the clipped count are left as they were.
    count = std::min<uint32_t>(count, 0x10000u - offset);
    if (!mode_.planar && readBase_ + offset + count <= kVramBytes) {
        std::memcpy(dst, &vram_[readBase_ + offset], count);
        return;
    }
    // In planar modes this leaves the latches holding the last byte read, just as single reads
    // would.
    for (uint32_t i = 0; i < count; ++i)
        dst[i] = read(static_cast<uint16_t>(offset + i));
}

// --------------------------------------------------------------- the screen

uint8_t Vga::pixelIndex(int x, int y) const
{
    if (x < 0 || y < 0 || x >= mode_.width || y >= mode_.height || mode_.text)
        return 0;
    if (mode_.planar) {
        // A planar row takes 80 bytes with the leftmost pixel in bit 7: x = 10, y = 1 is byte 81,
        // bit 5. Each plane gives one bit of the index, plane 0 the lowest.
        const uint32_t at = static_cast<uint32_t>(y) * 80 + static_cast<uint32_t>(x) / 8;
        const int bit = 7 - x % 8;
        uint8_t idx = 0;
        for (int p = 0; p < 4; ++p)
            idx |= static_cast<uint8_t>(((vram_[p * kPlaneBytes + at] >> bit) & 1) << p);
        return idx;
    }
    // Counts from the start of video memory; the bank bases only move the program's window, not
    // the picture.
    return vram_[(static_cast<uint32_t>(y) * mode_.width + static_cast<uint32_t>(x)) % kVramBytes];
}

uint32_t Vga::dacRgb(uint8_t index) const
{
    const auto& e = dac_[index & dacMask_];
    // Scales six bits to eight so that 63 becomes exactly 255; 32 becomes 129.
    auto c = [](uint8_t v) { return static_cast<uint32_t>(v & 0x3F) * 255 / 63; };
    return c(e[0]) << 16 | c(e[1]) << 8 | c(e[2]);
}

uint32_t Vga::planarRgb(uint8_t colourIndex) const
{
    // Planes switched off in the plane enable register drop out of the index before the palette
    // lookup, which also keeps it within the 16 entries.
    const uint8_t pal = attr_[colourIndex & attr_[attr::PlaneEnable] & 15];
    if (!isEga())
        return dacRgb(pal & 0x3F);
    // EGA: the 6-bit colour number drives the monitor directly; of each
    // pair of bits the lower one is the stronger.
    auto level = [pal](int low, int high) {
        // Gives 0, 85, 170 or 255. Colour number 14h has bits 4 and 2 set: red 170, green 85, blue
        // 0, which is brown.
        return static_cast<uint32_t>((((pal >> low) & 1) * 2 + ((pal >> high) & 1)) * 85);
    };
    return level(2, 5) << 16 | level(1, 4) << 8 | level(0, 3);
}

uint32_t Vga::pixelRgb(int x, int y) const
{
    const uint8_t idx = pixelIndex(x, y);
    // Planar indexes pass through the attribute palette first; linear ones go straight to the DAC.
    return mode_.planar ? planarRgb(idx) : dacRgb(idx);
}

std::vector<uint32_t> Vga::snapshot(int& width, int& height, bool blinkOn) const
{
    // A mode without dimensions yields a black 640 by 400 picture, so the caller still gets a
    // usable size.
    if (mode_.width == 0) {
        width = 640;
        height = 400;
        return std::vector<uint32_t>(640 * 400, 0);
    }
    width = mode_.width;
    height = mode_.height;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    // Text needs its own path because pixelIndex() returns 0 for every pixel of a text mode.
    if (mode_.text) {
        renderText(out, width, blinkOn);
        return out;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<size_t>(y) * width + x] = pixelRgb(x, y);
    return out;
}

}  // namespace orv::dos::video
