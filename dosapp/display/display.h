// The DOS program's display: detection of the adapter with its probes in
// their fixed order, mode switching and bank selection, the colour model
// and palette, the primitive table for the 16-colour planar family and the
// 256-colour family, image display (error diffusion on planar screens, an
// adaptive palette on 256-colour screens) and the full-screen view.
#pragma once

#include "dos/pc.h"
#include "dosapp/memory/mab.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::dosapp {

enum class AdapterCode : int16_t {
    Ega = 0,
    Vga = 1,
    Mcga = 2,
    Vesa = 3,
    Mode13 = 4,
    Paradise = 5,
    Tseng3000 = 6,
    Tseng4000 = 7,
    Genoa = 8,
    Trident = 9,
    Video7 = 10,
};

// The name help texts show for an adapter code ("EGA", "Genoa 6400+", ...).
const char* adapterCodeName(AdapterCode code);

// The display options of the command line.
struct DisplayOptions {
    bool ega = false, vga = false, mcga = false, vesa = false;
    bool svga800 = false, svga1024 = false;
};

// Sixteen interface colours as 6-bit EGA colour numbers and the 64-byte
// table from logical colours to colour choices.
struct ColourModel {
    std::array<uint8_t, 16> ega{0, 56, 7, 63, 28, 48, 34, 18, 38, 27, 14, 45, 36, 9, 54, 13};
    std::array<uint8_t, 64> table{};
    ColourModel();
    // The colour choice that logical colour `logical` draws with.
    uint8_t choiceOf(int logical) const;
};

// Levels 0..3 of red, green and blue in a 6-bit EGA colour number.
std::array<uint8_t, 3> egaLevels(uint8_t ega);
// The 6-bit EGA colour number of three levels.
uint8_t egaNumber(int red, int green, int blue);

struct ImageParams {
    int x = 0, y = 0;            // top left of the image area on screen
    int width = 0, height = 0;   // source pixels to show across and down
    uint16_t block = kNoBlock;   // picture block
    uint32_t lineLength = 0;     // bytes per source line
    int zoom = 4;                // quarters: 4 = one screen pixel per image pixel
    int orientation = 0;         // quarter turns, see ImageBegin
    bool colour = false;         // 3 bytes R, G, B per pixel; else 1 byte grey
    uint32_t startOffset = 0;    // byte of the first shown pixel in the block
    bool preview = false;
};

class Display;

// The primitive table, one implementation per family.
class Primitives {
public:
    explicit Primitives(Display& d) : d_(d) {}
    virtual ~Primitives() = default;

    virtual uint32_t SaveSize(int width, int height) const = 0;
    virtual void SaveRect(int x, int y, int width, int height, uint8_t* buffer) = 0;
    virtual void RestoreRect(int x, int y, int width, int height, const uint8_t* buffer) = 0;
    void DrawText(int x, int y, std::string_view text, int logical);
    virtual void PutPixel(int x, int y, int choice) = 0;
    void FillRect(int x, int y, int width, int height, int logical, int style);
    void FillRectRaw(int x, int y, int width, int height, int choice) { fill(x, y, width, height, choice, 0); }
    virtual void SetColour(int choice, uint8_t ega) = 0;
    void ImageBegin(const ImageParams& p);
    // Draws the band of source line `line` (counted from the first shown
    // line); returns the screen lines drawn, 0 for a line that is stepped
    // over, and -1 once the image is complete.
    int ImageLines(int line);
    virtual void ImagePalette() {}
    virtual void SetBank(int) {}
    virtual int SetHighMode(int) { return 0; }

    virtual bool planar() const = 0;
    int screenWidth() const { return 640; }
    virtual int screenHeight() const = 0;

protected:
    virtual void fill(int x, int y, int width, int height, int choice, int style) = 0;
    virtual void glyphRow(int x, int y, uint8_t bits, int choice) = 0;
    // Colour choices (planar) or palette entries (256) for the shown pixels of one source line.
    virtual void quantise(const uint8_t* src, int count, std::vector<uint8_t>& out) = 0;
    // One screen row of `count` pixels at (x, y).
    virtual void putRow(int x, int y, const uint8_t* pixels, int count) = 0;
    virtual bool squeezeVertically() const { return false; }

    Display& d_;
    ImageParams img_;
    int step_ = 1;    // source pixels per shown pixel (reductions)
    int factor_ = 1;  // screen pixels per shown pixel
    int shownLines_ = 0;
    int shownCols_ = 0;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> row_;
};

struct FullScreenRequest {
    uint16_t block = kNoBlock;
    int imageWidth = 0, imageHeight = 0;  // source pixels
    bool colour = false;
    int zoom = 4;
    int orientation = 0;
    int centreX = 0, centreY = 0;  // zoom centre in source pixels
    // Polled between lines; true when a key or click arrived (and was taken).
    std::function<bool()> inputArrived;
    // Redraws the normal screen afterwards.
    std::function<void()> redraw;
};

class Display {
public:
    Display(dos::Pc& pc, Mab& mab);
    ~Display();

    // DetectDisplay: 1 when an adapter was found and switched on, else 0.
    int DetectDisplay(const DisplayOptions& options);
    // One adapter's probe on its own (it may change the mode); for Tseng
    // codes, true only when the probe names that one.
    bool probe(AdapterCode code);
    void TextMode();
    void LoadPalette();
    void LoadColours();
    void ShowFullScreen(const FullScreenRequest& request);

    Primitives& prims() { return *prims_; }
    AdapterCode adapter() const { return code_; }
    const DisplayOptions& options() const { return options_; }
    ColourModel& colours() { return colours_; }
    int vesaGranularityKb() const { return vesaGranularityKb_; }
    bool paletteLoaded() const { return paletteLoaded_; }
    void markPaletteNotLoaded() { paletteLoaded_ = false; }
    const std::array<uint8_t, 2048>& font() const { return font_; }
    // The 256-entry palette as 6-bit DAC values.
    std::array<std::array<uint8_t, 3>, 256>& palette() { return palette_; }
    // Nearest colour choice for red, green and blue levels (planar displays).
    uint8_t nearest(int red, int green, int blue) const { return nearest_[red * 16 + green * 4 + blue]; }
    void rebuildNearest();

    // Planar full-screen palette: sixteen 8-bit RGB colours for a picture.
    static std::array<std::array<uint8_t, 3>, 16> chooseFullScreenColours(const std::array<uint32_t, 64>& bins);
    // The resolution the 256-colour full-screen view uses for a picture of
    // that size on screen.
    int chooseFullScreenWidth(int shownWidth, int shownHeight) const;

    dos::Pc& pc() { return pc_; }
    Mab& mab() { return mab_; }

    // Inverse colour map of the adaptive palette: 32 768 entries in far
    // memory, taken once when the display is set up.
    std::span<uint8_t> inverseMap() { return {inverse_, kInverseEntries}; }
    static constexpr size_t kInverseEntries = 32768;
    int& nextFreeEntry() { return nextFree_; }
    void sendDac(int first, int count);
    void setPaletteRegister(int index, uint8_t value);

private:
    friend class PlanarPrimitives;
    friend class PackedPrimitives;
    bool modeCheck(uint8_t mode);
    bool probeEga();
    bool probeVga();
    bool probeMcga();
    bool probeVesa();
    bool probeParadise();
    bool probeGenoa();
    bool probeTrident();
    int probeTseng();  // 0 none, 6 Tseng 3000, 7 Tseng 4000
    bool probeVideo7();
    void readFont();
    void use(AdapterCode code);
    uint8_t seqRead(uint8_t index);
    void seqWrite(uint8_t index, uint8_t value);
    uint8_t attrRead(uint8_t index);
    void attrWrite(uint8_t index, uint8_t value);
    uint16_t crtcPort() ;

    dos::Pc& pc_;
    Mab& mab_;
    DisplayOptions options_;
    AdapterCode code_ = AdapterCode::Vga;
    bool found_ = false;
    std::unique_ptr<Primitives> prims_;
    ColourModel colours_;
    std::array<uint8_t, 64> nearest_{};
    std::array<std::array<uint8_t, 3>, 256> palette_{};
    bool paletteLoaded_ = false;
    int vesaGranularityKb_ = 64;
    std::array<uint8_t, 2048> font_{};
    uint8_t* inverse_ = nullptr;
    int nextFree_ = 48;
};

}  // namespace orv::dosapp
