// The emulated display adapter: EGA/VGA register core on ports 3B0h-3DFh
// (sequencer, graphics controller with set/reset, bit mask, map mask, read
// map select and latches, attribute controller, CRTC, DAC), video memory
// seen through the A000h window, the BIOS video services (INT 10h with the
// VESA and Video 7 extensions) and the video ROM at C000h.
//
// A chipset personality plugs in through the Chipset hooks: its extended
// registers, bank registers, extra BIOS modes and ROM bytes.
#pragma once

#include "machine.h"
#include "memory.h"
#include "ports/ports.h"
#include "regs.h"
#include "vga_ports.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv::dos::video {

class Vga;

struct ModeDesc {
    uint16_t number = 0;  // BIOS mode, or VESA mode (100h and above)
    uint16_t width = 0;
    uint16_t height = 0;
    bool planar = false;  // 16-colour four-plane mode
    bool text = false;
};

enum class Block { Seq, Gc, Crtc, Attr };

class Chipset {
public:
    virtual ~Chipset() = default;
    void attach(Vga& vga) { vga_ = &vga; }
    virtual void reset() {}
    // Extended register indices; nullopt / false leave them to the core.
    virtual std::optional<uint8_t> readIndexed(Block, uint8_t) { return std::nullopt; }
    virtual bool writeIndexed(Block, uint8_t, uint8_t) { return false; }
    virtual std::optional<uint8_t> readPort(uint16_t) { return std::nullopt; }
    virtual bool writePort(uint16_t, uint8_t) { return false; }
    // After every mode set: extended registers to their mode defaults.
    virtual void modeSet(const ModeDesc&) {}
    virtual std::vector<ModeDesc> extendedModes() const { return {}; }
    // 256-colour modes at 640, 800 and 1024 pixels, for a VESA BIOS on this board.
    virtual void writeRom(std::vector<uint8_t>&) {}
    // Extended BIOS calls; true when handled.
    virtual bool bios(Regs&) { return false; }

protected:
    Vga* vga_ = nullptr;
};

std::unique_ptr<Chipset> makeChipset(Adapter adapter);

class Vga final : public ports::PortDevice {
public:
    static constexpr uint32_t kPlaneBytes = 0x10000;
    static constexpr uint32_t kVramBytes = 0x100000;
    static constexpr uint16_t kRomSegment = 0xC000;
    static constexpr uint16_t kRomBytes = 0x8000;
    static constexpr uint16_t kRomFontHigh = 0x4000;   // 8x8 characters 128..255
    static constexpr uint16_t kRomStaticTable = 0x5000;
    static constexpr uint16_t kRomVesaOem = 0x5100;
    static constexpr uint16_t kRomVesaModes = 0x5140;
    static constexpr uint16_t kSystemFontSegment = 0xF000;
    static constexpr uint16_t kSystemFontOffset = 0xFA6E;  // 8x8 characters 0..127

    Vga(Adapter adapter, bool vesaBios, RealMemory& memory);
    ~Vga() override;
    void attach(ports::SimBus& bus);
    void reset();

    Adapter adapter() const { return adapter_; }

    // --- ports
    uint8_t ioRead8(uint16_t port) override;
    void ioWrite8(uint16_t port, uint8_t value) override;

    // --- the A000h window (offset 0..FFFFh)
    uint8_t read(uint16_t offset);
    void write(uint16_t offset, uint8_t value);
    // REP MOVSB / STOSB into and out of the window (stops at its end).
    void writeBlock(uint16_t offset, const uint8_t* src, uint32_t count);
    void fillBlock(uint16_t offset, uint8_t value, uint32_t count);
    void readBlock(uint16_t offset, uint8_t* dst, uint32_t count);

    // --- BIOS (INT 10h)
    void int10(Regs& r);
    const ModeDesc& mode() const { return mode_; }
    uint16_t modeNumber() const { return mode_.number; }
    // Last window position set through VESA function 4F05h (granularity units).
    uint16_t vesaWindowPosition() const { return vesaWindow_; }
    uint16_t vesaGranularityKb() const;

    // --- banks (for chipsets): byte addresses in video memory of the window
    void setBanks(uint32_t readBase, uint32_t writeBase);
    uint32_t readBase() const { return readBase_; }
    uint32_t writeBase() const { return writeBase_; }
    uint8_t crtcRaw(uint8_t index) const { return crtc_[index]; }

    // --- text modes: character and attribute pairs in the first megabyte
    static constexpr uint16_t kColourTextSegment = 0xB800;
    static constexpr uint16_t kMonoTextSegment = 0xB000;
    static constexpr int kTextColumns = 80;
    static constexpr int kTextRows = 25;
    static constexpr uint16_t kTextPageBytes = 0x1000;
    uint16_t textSegment() const { return mode_.number == 0x07 ? kMonoTextSegment : kColourTextSegment; }
    struct TextCell {
        uint8_t ch = 0;
        uint8_t attr = 0;
    };
    // The cell at a column and row of the page on screen.
    TextCell textCell(int column, int row) const;
    // BIOS teletype output (INT 10h function 0Eh) on the active page.
    void teletype(uint8_t ch);
    // Sounds the bell for teletype character 07h.
    void setBell(std::function<void()> bell) { bell_ = std::move(bell); }
    // Glyph cell of the text mode on screen: 9 x 16 (VGA), 8 x 14 (EGA), 9 x 14 (monochrome).
    int cellWidth() const;
    int cellHeight() const;

    // --- what the screen shows, for the presenter and tests
    // Colour index of a pixel (planar: through the four planes; packed: the byte).
    uint8_t pixelIndex(int x, int y) const;
    // 0x00RRGGBB of a pixel through palette registers and DAC.
    uint32_t pixelRgb(int x, int y) const;
    // Whole screen as 0x00RRGGBB rows. In text modes `blinkOn` is the
    // phase of blinking characters and of the cursor (on: both shown).
    std::vector<uint32_t> snapshot(int& width, int& height, bool blinkOn = true) const;
    std::array<uint8_t, 3> dacEntry(uint8_t index) const { return dac_[index]; }
    uint8_t paletteRegister(uint8_t index) const { return attr_[index & 15]; }
    // Raw video memory (planar: plane p at p * kPlaneBytes).
    const std::vector<uint8_t>& vram() const { return vram_; }

private:
    bool isEga() const { return adapter_ == Adapter::Ega; }
    bool writeOnlyRegisters() const { return isEga(); }
    bool hasVesa() const;
    bool colourCrtc() const { return misc_ & 1; }
    uint8_t readIndexed(Block b, uint8_t index);
    void writeIndexed(Block b, uint8_t index, uint8_t value);
    void setMode(uint16_t number, bool clear);
    std::optional<ModeDesc> findMode(uint16_t number) const;
    std::vector<ModeDesc> biosModes() const;
    std::optional<ModeDesc> vesaMode(uint16_t number) const;
    void vesa(Regs& r);
    void buildRom();
    uint32_t dacRgb(uint8_t index) const;
    uint32_t planarRgb(uint8_t colourIndex) const;
    bool packed() const { return !mode_.planar && !mode_.text; }
    // Text BIOS (INT 10h 01h-0Ah, 0Eh, 13h, 1003h); true when handled.
    bool textBios(Regs& r);
    void textModeSet(bool clear);
    int textPages() const { return mode_.number == 0x07 ? 1 : 8; }
    uint8_t activePage() const;
    FarPtr cellAddress(int page, int column, int row) const;
    void cursorOf(int page, int& column, int& row) const;
    void setCursor(int page, int column, int row);
    void setCursorShape(uint8_t start, uint8_t end);
    void selectPage(int page);
    void scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right);
    void writeCells(int page, uint8_t ch, const uint8_t* attr, uint16_t count);
    void writeString(const Regs& r);
    uint32_t textRgb(uint8_t colourIndex) const;
    void renderText(std::vector<uint32_t>& out, int width, bool blinkOn) const;

    Adapter adapter_;
    bool vesaBios_;
    RealMemory& memory_;
    std::unique_ptr<Chipset> chipset_;
    ports::PortClaim claim_;

    std::vector<uint8_t> vram_;
    std::array<uint8_t, 4> latch_{};
    uint32_t readBase_ = 0, writeBase_ = 0;

    uint8_t misc_ = 0;
    uint8_t seqIndex_ = 0, gcIndex_ = 0, crtcIndex_ = 0, attrIndex_ = 0;
    bool attrData_ = false;  // flip-flop: next 3C0h write is data
    bool retraceToggle_ = false;
    std::array<uint8_t, seq::Count> seq_{};
    std::array<uint8_t, gc::Count> gc_{};
    std::array<uint8_t, 0x40> crtc_{};
    std::array<uint8_t, attr::Count> attr_{};
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    uint8_t dacMask_ = 0xFF;
    uint8_t dacWrite_ = 0, dacRead_ = 0, dacStep_ = 0;
    bool dacReading_ = false;
    std::array<uint8_t, 3> dacLatch_{};

    ModeDesc mode_{};
    uint16_t vesaWindow_ = 0;
    std::function<void()> bell_;
};

// The 8x8 character shapes of our own font: 256 characters of 8 rows,
// top row first, bit 7 the leftmost pixel.
const std::array<uint8_t, 2048>& font8x8();

}  // namespace orv::dos::video
