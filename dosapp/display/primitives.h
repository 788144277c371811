// The two families of the primitive table.
#pragma once

#include "display.h"

namespace orv::dosapp {

// 16 colours in four bit planes, 80 bytes a line, drawn through the
// graphics controller (set/reset, bit mask, map mask, read map select).
class PlanarPrimitives final : public Primitives {
public:
    explicit PlanarPrimitives(Display& d);
    uint32_t SaveSize(int width, int height) const override;
    void SaveRect(int x, int y, int width, int height, uint8_t* buffer) override;
    void RestoreRect(int x, int y, int width, int height, const uint8_t* buffer) override;
    void PutPixel(int x, int y, int choice) override { fill(x, y, 1, 1, choice, 0); }
    void SetColour(int choice, uint8_t ega) override;
    bool planar() const override { return true; }
    int screenHeight() const override;

    // Error line buffers: 640 entries per component.
    static constexpr int kErrorEntries = 640;

protected:
    void fill(int x, int y, int width, int height, int choice, int style) override;
    void glyphRow(int x, int y, uint8_t bits, int choice) override;
    void quantise(const uint8_t* src, int count, std::vector<uint8_t>& out) override;
    void putRow(int x, int y, const uint8_t* pixels, int count) override;
    bool squeezeVertically() const override;

private:
    void gc(uint8_t index, uint8_t value);
    void mapMask(uint8_t mask);
    void masked(uint32_t offset, uint8_t mask);
    std::array<std::vector<int>, 3> errCur_, errNext_;
    std::array<std::vector<uint8_t>, 4> planes_;
};

// 256 colours, one byte a pixel, a 64 KB window into video memory selected
// by the chipset's bank register.
class PackedPrimitives final : public Primitives {
public:
    explicit PackedPrimitives(Display& d);
    uint32_t SaveSize(int width, int height) const override;
    void SaveRect(int x, int y, int width, int height, uint8_t* buffer) override;
    void RestoreRect(int x, int y, int width, int height, const uint8_t* buffer) override;
    void PutPixel(int x, int y, int choice) override;
    void SetColour(int choice, uint8_t ega) override;
    void ImagePalette() override;
    void SetBank(int bank) override;
    int SetHighMode(int resolution) override;
    bool planar() const override { return false; }
    int screenHeight() const override { return height_; }
    int lineLength() const { return lineLength_; }
    // Mode 13h of the MCGA-class full-screen view.
    void useMode13();
    int bankSwitches() const { return bankSwitches_; }

protected:
    void fill(int x, int y, int width, int height, int choice, int style) override;
    void glyphRow(int x, int y, uint8_t bits, int choice) override;
    void quantise(const uint8_t* src, int count, std::vector<uint8_t>& out) override;
    void putRow(int x, int y, const uint8_t* pixels, int count) override;

private:
    void plot(int x, int y, uint8_t v);
    uint8_t peek(int x, int y);
    // Copies one row between the screen and a buffer, as a block when it
    // stays within one bank.
    void rowTo(int x, int y, const uint8_t* src, int count);
    void rowFrom(int x, int y, uint8_t* dst, int count);
    uint8_t lookup(uint8_t r, uint8_t g, uint8_t b);
    void sample(int col);

    int lineLength_ = 640;
    int width_ = 640;
    int height_ = 480;
    int bank_ = -1;
    int bankSwitches_ = 0;
    std::vector<uint8_t> sampleLine_;
};

}  // namespace orv::dosapp
