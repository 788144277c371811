// Super VGA chipset personalities: extended registers, bank registers,
// BIOS modes and ROM bytes, as far as the DOS program's probes and bank
// switching reach them.
#include "vga.h"

#include <cstring>

namespace orv::dos::video {

namespace {

constexpr uint32_t kBank = 0x10000;

ModeDesc packedMode(uint16_t number, uint16_t w, uint16_t h)
{
    return ModeDesc{number, w, h, false, false};
}

// Paradise: registers PR0A (bank, 4 KB units), PR1 (memory size) and PR5
// (lock) in the graphics controller; "VGA=" in the ROM at 7Dh.
class Paradise final : public Chipset {
public:
    void reset() override
    {
        pr0a_ = 0;
        pr5_ = 0;
    }
    std::optional<uint8_t> readIndexed(Block b, uint8_t i) override
    {
        if (b != Block::Gc)
            return std::nullopt;
        switch (i) {
        case 0x09:
            return pr0a_;
        case 0x0B:
            return uint8_t{0xC0};  // PR1: 1 MB fitted
        case 0x0F:
            return pr5_;
        default:
            return std::nullopt;
        }
    }
    bool writeIndexed(Block b, uint8_t i, uint8_t v) override
    {
        if (b != Block::Gc)
            return false;
        if (i == 0x0F) {
            pr5_ = v;
            return true;
        }
        if (i == 0x09) {
            if (unlocked())
                setBank(v);
            return true;
        }
        return i == 0x0B;
    }
    void modeSet(const ModeDesc&) override { setBank(0); }
    std::vector<ModeDesc> extendedModes() const override
    {
        return {packedMode(0x5F, 640, 480), packedMode(0x5C, 800, 600)};
    }
    void writeRom(std::vector<uint8_t>& rom) override { std::memcpy(&rom[0x7D], "VGA=", 4); }

private:
    bool unlocked() const { return (pr5_ & 0x07) == 0x05; }
    void setBank(uint8_t v)
    {
        pr0a_ = v;
        const uint32_t base = uint32_t{static_cast<uint8_t>(v & 0x7F)} * 4096;
        vga_->setBanks(base, base);
    }
    uint8_t pr0a_ = 0, pr5_ = 0;
};

// Genoa 6400: sequencer register 06h holds the read bank (bits 0-2) and
// the write bank (bits 3-5); the ROM carries 77h 11h 99h 66h at the offset
// found at 37h.
class Genoa final : public Chipset {
public:
    void reset() override { seq06_ = 0; }
    std::optional<uint8_t> readIndexed(Block b, uint8_t i) override
    {
        if (b == Block::Seq && i == 0x06)
            return seq06_;
        return std::nullopt;
    }
    bool writeIndexed(Block b, uint8_t i, uint8_t v) override
    {
        if (b != Block::Seq || i != 0x06)
            return false;
        seq06_ = v;
        vga_->setBanks((v & 7) * kBank, ((v >> 3) & 7) * kBank);
        return true;
    }
    void modeSet(const ModeDesc&) override { writeIndexed(Block::Seq, 0x06, 0); }
    std::vector<ModeDesc> extendedModes() const override
    {
        return {packedMode(0x5C, 640, 480), packedMode(0x5E, 800, 600)};
    }
    void writeRom(std::vector<uint8_t>& rom) override
    {
        constexpr uint8_t kAt = 0x80;
        rom[0x37] = kAt;
        const uint8_t sig[4] = {0x77, 0x11, 0x99, 0x66};
        std::memcpy(&rom[kAt], sig, 4);
    }

private:
    uint8_t seq06_ = 0;
};

// Trident 8900: sequencer 0Bh reads the chip version; sequencer 0Eh (the
// new-mode control register) stores its value with bit 1 inverted and holds
// the 64 KB bank in its low four bits.
class Trident final : public Chipset {
public:
    void reset() override { seq0e_ = 0; }
    std::optional<uint8_t> readIndexed(Block b, uint8_t i) override
    {
        if (b != Block::Seq)
            return std::nullopt;
        if (i == 0x0B)
            return uint8_t{0x04};
        if (i == 0x0E)
            return seq0e_;
        return std::nullopt;
    }
    bool writeIndexed(Block b, uint8_t i, uint8_t v) override
    {
        if (b != Block::Seq)
            return false;
        if (i == 0x0B)
            return true;  // selects the old register set; nothing we model
        if (i != 0x0E)
            return false;
        seq0e_ = v ^ 0x02;
        vga_->setBanks((seq0e_ & 0x0F) * kBank, (seq0e_ & 0x0F) * kBank);
        return true;
    }
    void modeSet(const ModeDesc&) override
    {
        seq0e_ = 0;
        vga_->setBanks(0, 0);
    }
    std::vector<ModeDesc> extendedModes() const override
    {
        return {packedMode(0x5D, 640, 480), packedMode(0x5E, 800, 600), packedMode(0x62, 1024, 768)};
    }

private:
    uint8_t seq0e_ = 0;
};

// Tseng ET3000 and ET4000: attribute register 16h (bit 4 writable; on the
// ET4000 only after the key: 3 to 3BFh, A0h to the mode control port), the
// segment select port 3CDh, and on the ET4000 CRTC 33h (low four bits).
class Tseng final : public Chipset {
public:
    explicit Tseng(bool et4000) : et4000_(et4000) {}
    void reset() override
    {
        attr16_ = 0;
        crtc33_ = 0;
        segment_ = 0;
        herc_ = 0;
        key_ = false;
    }
    std::optional<uint8_t> readIndexed(Block b, uint8_t i) override
    {
        if (b == Block::Attr && i == 0x16)
            return attr16_;
        if (b == Block::Crtc && i == 0x33 && et4000_)
            return crtc33_;
        return std::nullopt;
    }
    bool writeIndexed(Block b, uint8_t i, uint8_t v) override
    {
        if (b == Block::Attr && i == 0x16) {
            if (!et4000_ || key_)
                attr16_ = v;
            return true;
        }
        if (b == Block::Crtc && i == 0x33 && et4000_) {
            if (key_)
                crtc33_ = v & 0x0F;
            return true;
        }
        return false;
    }
    std::optional<uint8_t> readPort(uint16_t p) override
    {
        if (p == port::TsengSegment)
            return segment_;
        return std::nullopt;
    }
    bool writePort(uint16_t p, uint8_t v) override
    {
        switch (p) {
        case port::HerculesConfig:
            herc_ = v;
            return true;
        case port::CgaMode:
        case port::MonoMode:
            if (herc_ == 0x03 && v == 0xA0)
                key_ = true;
            return true;
        case port::TsengSegment:
            segment_ = v;
            if (et4000_)
                vga_->setBanks((v >> 4) * kBank, (v & 0x0F) * kBank);
            else
                vga_->setBanks(((v >> 3) & 7) * kBank, (v & 7) * kBank);
            return true;
        default:
            return false;
        }
    }
    void modeSet(const ModeDesc&) override { writePort(port::TsengSegment, et4000_ ? 0x00 : 0x40); }
    std::vector<ModeDesc> extendedModes() const override
    {
        return {packedMode(0x2E, 640, 480), packedMode(0x30, 800, 600), packedMode(0x38, 1024, 768)};
    }

private:
    bool et4000_;
    uint8_t attr16_ = 0, crtc33_ = 0, segment_ = 0, herc_ = 0;
    bool key_ = false;
};

// Video 7: CRTC 1Fh reads CRTC 0Ch XOR EAh (the board's identification),
// sequencer 06h enables the extensions, 8Eh is the chip revision and E8h
// the bank (high nibble); modes through INT 10h AX=6F05h.
class Video7 final : public Chipset {
public:
    void reset() override
    {
        seq06_ = 0;
        bank_ = 0;
    }
    std::optional<uint8_t> readIndexed(Block b, uint8_t i) override
    {
        if (b == Block::Crtc && i == 0x1F)
            return static_cast<uint8_t>(vga_->crtcRaw(crtc::StartHigh) ^ 0xEA);
        if (b != Block::Seq)
            return std::nullopt;
        if (i == 0x06)
            return static_cast<uint8_t>(seq06_ == 0xEA ? 1 : 0);
        if (i == 0x8E)
            return uint8_t{0x50};
        if (i == 0xE8)
            return bank_;
        return std::nullopt;
    }
    bool writeIndexed(Block b, uint8_t i, uint8_t v) override
    {
        if (b != Block::Seq)
            return false;
        if (i == 0x06) {
            seq06_ = v;
            return true;
        }
        if (i == 0xE8) {
            bank_ = v;
            vga_->setBanks((v >> 4) * kBank, (v >> 4) * kBank);
            return true;
        }
        return i >= 0x80;
    }
    void modeSet(const ModeDesc&) override { writeIndexed(Block::Seq, 0xE8, 0); }
    std::vector<ModeDesc> extendedModes() const override
    {
        return {packedMode(0x67, 640, 480), packedMode(0x69, 800, 600)};
    }
    bool bios(Regs& r) override
    {
        if (r.ax == 0x6F00) {
            r.bx = 0x5637;  // "V7"
            return true;
        }
        if (r.ax != 0x6F05)
            return false;
        Regs set;
        set.ax = r.bl();
        vga_->int10(set);
        return true;
    }

private:
    uint8_t seq06_ = 0, bank_ = 0;
};

}  // namespace

std::unique_ptr<Chipset> makeChipset(Adapter adapter)
{
    switch (adapter) {
    case Adapter::Paradise:
        return std::make_unique<Paradise>();
    case Adapter::Genoa:
        return std::make_unique<Genoa>();
    case Adapter::Trident:
        return std::make_unique<Trident>();
    case Adapter::Tseng3000:
        return std::make_unique<Tseng>(false);
    case Adapter::Tseng4000:
        return std::make_unique<Tseng>(true);
    case Adapter::Video7:
        return std::make_unique<Video7>();
    default:
        return nullptr;
    }
}

}  // namespace orv::dos::video
